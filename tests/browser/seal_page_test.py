#!/usr/bin/env python3
"""The seal page of sealkey in headless Chromium.

The demo makes its soft keys and writes a page for each; this test adds seals of its own to the
demo's SKF key (solid pictures of distinct sizes, one named like a script), writes the page at
two screen resolutions and renders it:
  - each seal box in the screenshot measures the printed size of its record at 96 CSS pixels to
    the inch, within a pixel (25.39 mm -> 96 px), also where that differs from its pixel size;
  - the names stay text: no script element in the rendered DOM, the name shown as it is;
  - nothing leaves the page: every address in the DOM is a data: URI, and Chromium's network
    log of the render holds no request but the page's own file (a control page that fetches
    shows that the log would catch one).
Chromium is PJ_CHROMIUM, else chromium (or chromium-browser) on PATH.
"""

import argparse
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops

FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL: " + message, file=sys.stderr)
    return condition


def run(args, env, what, expect=0):
    result = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    out = result.stdout.decode("utf-8", "replace")
    err = result.stderr.decode("utf-8", "replace")
    if result.returncode != expect:
        print(out, err, sep="\n", file=sys.stderr)
        raise SystemExit("%s: exit %d, not %d" % (what, result.returncode, expect))
    return out, err


# ---- the browser ----------------------------------------------------------------------------------

def find_chromium():
    given = os.environ.get("PJ_CHROMIUM")
    if given:
        return given
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    raise SystemExit("no Chromium: install Debian's chromium (scripts/setup.sh does) or set PJ_CHROMIUM")


class Browser:
    WIDTH = 1400
    HEIGHT = 5000

    def __init__(self, work):
        self.program = find_chromium()
        self.work = work
        self.runs = 0

    def run(self, url, *extra):
        # A fresh profile per run: nothing cached or remembered from another.
        self.runs += 1
        profile = tempfile.mkdtemp(prefix="profile-%d-" % self.runs, dir=self.work)
        args = [self.program, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                "--hide-scrollbars", "--force-device-scale-factor=1",
                "--window-size=%d,%d" % (self.WIDTH, self.HEIGHT)]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        args += list(extra) + [url]
        result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
        if result.returncode != 0:
            print(result.stderr.decode("utf-8", "replace"), file=sys.stderr)
            raise SystemExit("chromium failed on %s (exit %d)" % (url, result.returncode))
        return result.stdout.decode("utf-8", "replace")

    def screenshot(self, url, png):
        self.run(url, "--screenshot=" + png)
        return Image.open(png).convert("RGB")

    def dom(self, url):
        return self.run(url, "--dump-dom")

    def requests(self, url, netlog):
        """The network requests made for the page, from Chromium's network log of its render.

        The browser makes requests of its own (time, update and account checks) whatever the
        flags; those start from no origin ("not an origin") and belong to no file:// site. A
        request of the page starts from its origin (a file:// page's is "null") or is keyed to
        its file:// site, so anything else is counted as the page's. Loads of file: and data:
        addresses do not go through the network stack and are not in the log.
        """
        # Every name resolves to nothing, so no request gets anywhere, but each is still logged.
        self.run(url, "--log-net-log=" + netlog, "--host-resolver-rules=MAP * ~NOTFOUND", "--screenshot=" +
                 netlog + ".png")
        with open(netlog, encoding="utf-8") as log:
            data = json.load(log)
        types = {number: name for name, number in data["constants"]["logEventTypes"].items()}
        page, browser = [], []
        for event in data["events"]:
            params = event.get("params") or {}
            if types.get(event["type"]) != "URL_REQUEST_START_JOB" or "url" not in params:
                continue
            own = (params.get("initiator") == "not an origin" and
                   "file://" not in str(params.get("network_isolation_key")) and
                   "site=file://" not in str(params.get("site_for_cookies")))
            (browser if own else page).append(params["url"])
        return page, browser


# ---- the page ------------------------------------------------------------------------------------

class Dom(html.parser.HTMLParser):
    """What the rendered DOM holds: its elements, addresses and text."""

    ADDRESS_ATTRIBUTES = {"src", "href", "action", "formaction", "poster", "srcset", "data", "background", "xlink:href"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = []
        self.addresses = []
        self.text = []
        self.csp = None
        self.style_attributes = []
        self.event_handlers = []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        values = dict(attrs)
        for name, value in attrs:
            if name in self.ADDRESS_ATTRIBUTES:
                self.addresses.append((tag, name, value or ""))
            if name.startswith("on"):
                self.event_handlers.append((tag, name))
        if tag == "meta" and (values.get("http-equiv") or "").lower() == "content-security-policy":
            self.csp = values.get("content")
        if tag == "img":
            self.style_attributes.append(values.get("style") or "")

    def handle_data(self, data):
        self.text.append(data)


def parse_dom(text):
    dom = Dom()
    dom.feed(text)
    dom.close()
    return dom


def solid_gif(path, size, colour):
    picture = Image.new("P", size, 0)
    picture.putpalette(list(colour) + [255, 255, 255] + [0] * (256 - 2) * 3)
    picture.save(path, "GIF")


def box_of(image, colour, tolerance=12):
    """The bounding box (left, top, right, bottom; exclusive) of the pixels of one colour."""
    masks = [channel.point(lambda v, c=c: 255 if abs(v - c) <= tolerance else 0)
             for channel, c in zip(image.split(), colour)]
    both = ImageChops.multiply(ImageChops.multiply(masks[0], masks[1]), masks[2])
    return both.getbbox()


def css_pixels(millimetres):
    # CSS fixes 96 pixels to the inch.
    return millimetres / 25.4 * 96


# The seals the test adds: solid colours no other picture of the page has, sizes that differ in
# both directions, names a page must not take for markup.
TEST_SEALS = [
    {"name": "<script>alert(1)</script>", "size": (96, 96), "colour": (0, 0, 255)},
    {"name": "A & B \"quoted\" 'single'", "size": (150, 60), "colour": (0, 200, 0)},
    {"name": "蓝色<b>测试</b>章", "size": (45, 120), "colour": (200, 0, 200)},
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sealkey", required=True)
    parser.add_argument("--work", required=True)
    options = parser.parse_args()

    work = os.path.abspath(options.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    browser = Browser(work)
    env = dict(os.environ)
    env.pop("SEALKEY_EXPECT_SERIAL", None)
    env["SEALKEY_CHARSET"] = "utf8"

    # The demo writes a page for each of its keys and says where.
    demo = os.path.join(work, "demo")
    out, _ = run([options.sealkey, "--charset", "utf8", "demo", "--dir", demo], env, "sealkey demo")
    for page, serial_prefix in (("seals.html", "SKDEMO"), ("file-seals.html", "HDDEMO")):
        path = os.path.join(demo, "out", page)
        check("  " + path + "\n" in out, "the demo names its page " + path)
        check(re.search(r"page of 3 seals of the key %s[0-9]+ written to out/%s" % (serial_prefix, re.escape(page)), out)
              is not None, "the demo's seals --html step writes " + page)
        if not check(os.path.isfile(path), "the demo's page %s exists" % path):
            continue
        dom = parse_dom(browser.dom("file://" + path))
        text = "".join(dom.text)
        for name in ("合同专用章", "财务专用章", "DEMO 发票专用章"):
            check(name in text, "%s shows the demo's seal %s" % (page, name))
        check(re.search(serial_prefix + "[0-9]+", text) is not None, page + " shows the key's serial")
        check("示例用户|0001" in text, page + " shows the key's user id")
        check(dom.tags.count("img") == 3, page + " draws the demo's three pictures")

    # The demo's SKF key, as its programs reach it.
    key_env = dict(env)
    key_env.update({"SOFTKEY_STORE": os.path.join(demo, "store"), "LD_LIBRARY_PATH": os.path.join(demo, "bin"),
                    "PJ_PROGRAM_FILES": os.path.join(demo, "programfiles")})
    key_env.pop("PJ_SCREEN", None)
    program = os.path.join(demo, "bin", os.path.basename(options.sealkey))
    for number, seal in enumerate(TEST_SEALS, start=1):
        picture = os.path.join(work, "test-%d.gif" % number)
        solid_gif(picture, seal["size"], seal["colour"])
        run([program, "--yes", "add-seal", "--name", seal["name"], "--picture", picture, "--time",
             "2025-01-02 03:04:05", "--last-time", "2031-06-30"], key_env, "add-seal " + seal["name"])

    # The same pictures at two resolutions: at 96 dpi a pixel prints as a CSS pixel; at 144 dpi
    # the records give two thirds of that, so only a box drawn from the record measures right.
    for dpi in (96, 144):
        screen_env = dict(key_env)
        screen_env["PJ_SCREEN"] = "1024x768@%d" % dpi
        page = os.path.join(work, "seals-%d.html" % dpi)
        run([program, "seals", "--html", page], screen_env, "seals --html at %d dpi" % dpi)
        listing, _ = run([program, "--json", "seals"], screen_env, "seals --json at %d dpi" % dpi)
        by_name = {seal["name"]: seal for seal in json.loads(listing)["seals"]}
        url = "file://" + page

        shot = browser.screenshot(url, os.path.join(work, "seals-%d.png" % dpi))
        for seal in TEST_SEALS:
            listed = by_name.get(seal["name"])
            if not check(listed is not None, "seals --json lists %r" % seal["name"]):
                continue
            want_width = css_pixels(float(listed["width_mm"]))
            want_height = css_pixels(float(listed["height_mm"]))
            box = box_of(shot, seal["colour"])
            if not check(box is not None, "%d dpi: the picture of %r is in the screenshot" % (dpi, seal["name"])):
                continue
            width, height = box[2] - box[0], box[3] - box[1]
            check(abs(width - want_width) <= 1 and abs(height - want_height) <= 1,
                  "%d dpi: %r measures %dx%d px, its record %s x %s mm is %.2fx%.2f px" %
                  (dpi, seal["name"], width, height, listed["width_mm"], listed["height_mm"], want_width, want_height))
            if dpi == 144:
                check(abs(width - seal["size"][0]) > 1, "144 dpi: %r is drawn from its record, not its pixels" % seal["name"])

        dom = parse_dom(browser.dom(url))
        text = "".join(dom.text)
        check("script" not in dom.tags, "%d dpi: the rendered page has no script element" % dpi)
        check("b" not in dom.tags, "%d dpi: a name's <b> stays text" % dpi)
        check(not dom.event_handlers, "%d dpi: no element carries an event handler" % dpi)
        for seal in TEST_SEALS:
            check("Seal " in text and seal["name"] in text, "%d dpi: the name %r shows as text" % (dpi, seal["name"]))
        check(dom.csp is not None and "default-src 'none'" in dom.csp and "script-src" not in dom.csp,
              "%d dpi: the page's policy forbids scripts and fetches (%r)" % (dpi, dom.csp))
        check(dom.tags.count("img") == 6, "%d dpi: six pictures, the demo's and the test's" % dpi)
        for tag, attribute, value in dom.addresses:
            check(value.startswith("data:image/gif;base64,"), "%d dpi: %s %s is a data: URI, not %r" %
                  (dpi, tag, attribute, value[:60]))
        check(any("25.39mm" in style for style in dom.style_attributes) == (dpi == 96),
              "%d dpi: the 96-pixel demo seal is drawn 25.39mm wide at 96 dpi only" % dpi)

        page_requests, _ = browser.requests(url, os.path.join(work, "net-%d.json" % dpi))
        check(not page_requests, "%d dpi: no request leaves the page: %r" % (dpi, page_requests))

    # The network log catches a page that does fetch.
    control = os.path.join(work, "control.html")
    with open(control, "w", encoding="utf-8") as page:
        page.write('<!DOCTYPE html><html><body><img src="http://seal-page-control.invalid/x.gif"></body></html>\n')
    page_requests, _ = browser.requests("file://" + control, os.path.join(work, "net-control.json"))
    check(page_requests == ["http://seal-page-control.invalid/x.gif"],
          "the network log tells a control page's fetch from the browser's own: %r" % page_requests)

    if FAILURES:
        raise SystemExit("%d check(s) failed" % len(FAILURES))
    print("seal page checks passed")


if __name__ == "__main__":
    main()
