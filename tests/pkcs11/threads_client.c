/* Two keys used at once, and a key pulled out and plugged back in.
 *
 *   threads_client MODULE threads SERIAL-A SERIAL-B PIN-FILE
 *     Signs a set of messages on each key, one after the other, then signs them again from eight
 *     threads at once (four per key, each in its own session); every signature of the threads
 *     must equal the serial one (RSA PKCS#1 v1.5 signatures are deterministic).
 *   threads_client MODULE events SERIAL PIN-FILE UNPLUG-COMMAND PLUG-COMMAND
 *     Runs the commands between calls and checks what C_GetSlotList, C_GetSlotInfo and
 *     C_WaitForSlotEvent(CKF_DONT_BLOCK) tell of the key, and that it signs again once back.
 *
 * Prints one line per check and exits 1 when any fails.
 */
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MESSAGES 6
#define THREADS 8
#define MAX_SIGNATURE 512

static int failures = 0;
static CK_FUNCTION_LIST_PTR p11;
static char pin[64];

static void check(const char* what, int condition) {
    printf("%s: %s\n", condition ? "ok" : "FAIL", what);
    if (!condition) ++failures;
}

static void check_rv(const char* what, CK_RV got, CK_RV wanted) {
    if (got == wanted) {
        printf("ok: %s\n", what);
    } else {
        printf("FAIL: %s: 0x%lX, not 0x%lX\n", what, (unsigned long)got, (unsigned long)wanted);
        ++failures;
    }
}

/* The slot of the token with this serial among those present, or 0. */
static CK_SLOT_ID slot_of(const char* serial) {
    CK_SLOT_ID slots[16];
    CK_ULONG count = 16;
    if (p11->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK) return 0;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_TOKEN_INFO info;
        if (p11->C_GetTokenInfo(slots[i], &info) != CKR_OK) continue;
        size_t n = sizeof(info.serialNumber);
        while (n > 0 && info.serialNumber[n - 1] == ' ') --n;
        if (n == strlen(serial) && memcmp(info.serialNumber, serial, n) == 0) return slots[i];
    }
    return 0;
}

/* Whether the slot list (present tokens only, or every slot) holds the slot. */
static int listed(CK_BBOOL tokenPresent, CK_SLOT_ID slot) {
    CK_SLOT_ID slots[16];
    CK_ULONG count = 16;
    if (p11->C_GetSlotList(tokenPresent, slots, &count) != CKR_OK) return 0;
    for (CK_ULONG i = 0; i < count; ++i) {
        if (slots[i] == slot) return 1;
    }
    return 0;
}

static CK_OBJECT_HANDLE private_key(CK_SESSION_HANDLE session) {
    CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE wanted = {CKA_CLASS, &cls, sizeof(cls)};
    CK_OBJECT_HANDLE found = 0;
    CK_ULONG count = 0;
    if (p11->C_FindObjectsInit(session, &wanted, 1) != CKR_OK) return 0;
    if (p11->C_FindObjects(session, &found, 1, &count) != CKR_OK) count = 0;
    p11->C_FindObjectsFinal(session);
    return count == 1 ? found : 0;
}

/* A session on the slot, logged in (a login already made on the token is fine). */
static CK_SESSION_HANDLE open_logged_in(CK_SLOT_ID slot) {
    CK_SESSION_HANDLE session = 0;
    if (p11->C_OpenSession(slot, CKF_SERIAL_SESSION, NULL, NULL, &session) != CKR_OK) return 0;
    CK_RV rv = p11->C_Login(session, CKU_USER, (CK_UTF8CHAR_PTR)pin, strlen(pin));
    if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) {
        p11->C_CloseSession(session);
        return 0;
    }
    return session;
}

struct signature {
    CK_BYTE bytes[MAX_SIGNATURE];
    CK_ULONG length;
    CK_RV rv;
};

static void message_text(int key, int i, char* out, size_t size) { snprintf(out, size, "message %d for key %d", i, key); }

static void sign(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, const char* text, struct signature* out) {
    CK_MECHANISM mechanism = {CKM_SHA256_RSA_PKCS, NULL, 0};
    out->length = sizeof(out->bytes);
    out->rv = p11->C_SignInit(session, &mechanism, key);
    if (out->rv != CKR_OK) return;
    out->rv = p11->C_Sign(session, (CK_BYTE_PTR)text, strlen(text), out->bytes, &out->length);
}

static CK_SLOT_ID key_slots[2];
static struct signature serial_results[2][MESSAGES];

struct worker {
    int key;  /* 0 or 1 */
    int mismatches;
    int errors;
};

static void* work(void* arg) {
    struct worker* w = (struct worker*)arg;
    CK_SESSION_HANDLE session = open_logged_in(key_slots[w->key]);
    CK_OBJECT_HANDLE key = session != 0 ? private_key(session) : 0;
    if (key == 0) {
        w->errors = MESSAGES;
        if (session != 0) p11->C_CloseSession(session);
        return NULL;
    }
    /* Twice over, so the threads of both keys overlap for a while. */
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < MESSAGES; ++i) {
            char text[64];
            struct signature got;
            message_text(w->key, i, text, sizeof(text));
            sign(session, key, text, &got);
            const struct signature* want = &serial_results[w->key][i];
            if (got.rv != CKR_OK) {
                ++w->errors;
            } else if (got.length != want->length || memcmp(got.bytes, want->bytes, got.length) != 0) {
                ++w->mismatches;
            }
        }
    }
    p11->C_CloseSession(session);
    return NULL;
}

static int run_threads(const char* serialA, const char* serialB) {
    key_slots[0] = slot_of(serialA);
    key_slots[1] = slot_of(serialB);
    check("both keys have a slot", key_slots[0] != 0 && key_slots[1] != 0 && key_slots[0] != key_slots[1]);
    if (failures) return 1;

    /* The serial results: each key alone, one message after the other. */
    for (int k = 0; k < 2; ++k) {
        CK_SESSION_HANDLE session = open_logged_in(key_slots[k]);
        CK_OBJECT_HANDLE key = session != 0 ? private_key(session) : 0;
        check(k == 0 ? "the first key's private key is found after login" : "the second key's private key is found after login",
              key != 0);
        if (key == 0) return 1;
        for (int i = 0; i < MESSAGES; ++i) {
            char text[64];
            message_text(k, i, text, sizeof(text));
            sign(session, key, text, &serial_results[k][i]);
            if (serial_results[k][i].rv != CKR_OK) {
                check_rv("a serial signature", serial_results[k][i].rv, CKR_OK);
                return 1;
            }
        }
        p11->C_CloseSession(session);
    }
    check("the two keys' signatures differ (two keys, not one)",
          serial_results[0][0].length != serial_results[1][0].length ||
              memcmp(serial_results[0][0].bytes, serial_results[1][0].bytes, serial_results[0][0].length) != 0);

    pthread_t threads[THREADS];
    struct worker workers[THREADS];
    for (int t = 0; t < THREADS; ++t) {
        workers[t].key = t % 2;
        workers[t].mismatches = 0;
        workers[t].errors = 0;
        if (pthread_create(&threads[t], NULL, work, &workers[t]) != 0) {
            check("a thread starts", 0);
            return 1;
        }
    }
    int mismatches = 0, errors = 0;
    for (int t = 0; t < THREADS; ++t) {
        pthread_join(threads[t], NULL);
        mismatches += workers[t].mismatches;
        errors += workers[t].errors;
    }
    printf("threads: %d signatures, %d failed, %d differ from the serial ones\n", THREADS * 2 * MESSAGES, errors, mismatches);
    check("every signature of eight threads on two keys is made", errors == 0);
    check("every signature of eight threads on two keys equals the serial one", mismatches == 0);
    return 0;
}

static CK_RV wait_event(CK_SLOT_ID* slot) {
    *slot = 0;
    return p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, slot, NULL);
}

static int present_flag(CK_SLOT_ID slot) {
    CK_SLOT_INFO info;
    if (p11->C_GetSlotInfo(slot, &info) != CKR_OK) return -1;
    return (info.flags & CKF_TOKEN_PRESENT) != 0;
}

static int run_events(const char* serial, const char* unplug, const char* plug) {
    CK_SLOT_ID slot = slot_of(serial);
    check("the key has a slot", slot != 0);
    if (slot == 0) return 1;
    CK_SLOT_ID event = 0;
    check_rv("no event while nothing changes", wait_event(&event), CKR_NO_EVENT);

    /* A session open before the key goes. */
    CK_SESSION_HANDLE before = open_logged_in(slot);
    check("a session on the key before it is pulled out", before != 0);

    check("the key is pulled out", system(unplug) == 0);
    check_rv("C_WaitForSlotEvent tells a removal", wait_event(&event), CKR_OK);
    check("the event names the key's slot", event == slot);
    check_rv("the removal is told once", wait_event(&event), CKR_NO_EVENT);
    check("C_GetSlotList of present tokens leaves the slot out", !listed(CK_TRUE, slot));
    check("C_GetSlotList of every slot keeps the slot", listed(CK_FALSE, slot));
    check("C_GetSlotInfo shows no token", present_flag(slot) == 0);
    CK_TOKEN_INFO info;
    check_rv("C_GetTokenInfo of the empty slot", p11->C_GetTokenInfo(slot, &info), CKR_TOKEN_NOT_PRESENT);

    check("the key is plugged back in", system(plug) == 0);
    /* C_GetSlotList looks first: the insertion it sees is still told by C_WaitForSlotEvent. */
    check("C_GetSlotList of present tokens lists the slot again", listed(CK_TRUE, slot));
    check("the key keeps its slot ID", slot_of(serial) == slot);
    check("C_GetSlotInfo shows the token", present_flag(slot) == 1);
    check_rv("C_WaitForSlotEvent tells the insertion", wait_event(&event), CKR_OK);
    check("the event names the key's slot", event == slot);
    check_rv("the insertion is told once", wait_event(&event), CKR_NO_EVENT);

    /* Out and back in between two looks: the slot changed twice, which is one event at least. */
    check("the key is pulled out again", system(unplug) == 0);
    check("and plugged back in", system(plug) == 0);
    CK_RV rv = wait_event(&event);
    if (rv == CKR_OK) {
        check("an unseen removal and insertion, if told, name the key's slot", event == slot);
        while (wait_event(&event) == CKR_OK) {
        }
    } else {
        check_rv("an unseen removal and insertion leave no wrong answer", rv, CKR_NO_EVENT);
    }

    /* The key signs again in a new session. */
    CK_SESSION_HANDLE after = open_logged_in(slot);
    CK_OBJECT_HANDLE key = after != 0 ? private_key(after) : 0;
    check("the key plugged back in is found after login in a new session", key != 0);
    if (key != 0) {
        struct signature s;
        sign(after, key, "after the key came back", &s);
        check_rv("the key plugged back in signs", s.rv, CKR_OK);
    }
    if (after != 0) p11->C_CloseSession(after);
    if (before != 0) p11->C_CloseSession(before);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    void* module = dlopen(argv[1], RTLD_NOW);
    if (module == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    CK_C_GetFunctionList get = (CK_C_GetFunctionList)dlsym(module, "C_GetFunctionList");
    if (get == NULL || get(&p11) != CKR_OK) return 2;
    const char* mode = argv[2];
    const char* pinFile = strcmp(mode, "threads") == 0 ? (argc > 5 ? argv[5] : NULL) : (argc > 4 ? argv[4] : NULL);
    if (pinFile == NULL) return 2;
    FILE* f = fopen(pinFile, "r");
    if (f == NULL || fgets(pin, sizeof(pin), f) == NULL) return 2;
    fclose(f);
    pin[strcspn(pin, "\r\n")] = '\0';

    CK_C_INITIALIZE_ARGS args;
    memset(&args, 0, sizeof(args));
    args.flags = CKF_OS_LOCKING_OK;
    check_rv("C_Initialize with the system's locks", p11->C_Initialize(&args), CKR_OK);
    int rc = 2;
    if (strcmp(mode, "threads") == 0 && argc == 6) {
        rc = run_threads(argv[3], argv[4]);
    } else if (strcmp(mode, "events") == 0 && argc == 7) {
        rc = run_events(argv[3], argv[5], argv[6]);
    }
    check_rv("C_Finalize", p11->C_Finalize(NULL), CKR_OK);
    memset(pin, 0, sizeof(pin));
    dlclose(module);
    if (rc == 2) return 2;
    return failures == 0 && rc == 0 ? 0 : 1;
}
