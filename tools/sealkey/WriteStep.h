// One write to a key, with the signals that would end sealkey held until it is done.
#pragma once

#include <string>

#include "Cli.h"
#include "ExitCodes.h"
#include "System.h"

namespace sealkey {

// One write to the key, with the signals that would end sealkey held until it is done: a seal
// is never left half written (its picture gone but still counted, or counted before its picture
// is there). A signal that came meanwhile ends sealkey after the write, with exit code 130.
class WriteStep {
public:
    WriteStep() { sys::HoldTerminationSignals(); }
    ~WriteStep() { Finish(); }
    WriteStep(const WriteStep&) = delete;
    WriteStep& operator=(const WriteStep&) = delete;

    // Ends the hold; 0, or 130 after saying which signal waited for the write.
    int Finish() {
        if (finished_) return kExitOk;
        finished_ = true;
        const int held = sys::ReleaseTerminationSignals();
        if (held == 0) return kExitOk;
        return Fail(kExitInterrupted, "interrupted by " + sys::SignalName(held) +
                                          " while the key was being written; the write was completed first, "
                                          "so the key is consistent (check it with 'sealkey status')");
    }

private:
    bool finished_ = false;
};

// The exit code of a command whose write went as result says, once the step is finished: an
// interruption that waited for it comes first, since the user asked to stop.
inline int AfterWrite(WriteStep& step, int code) {
    const int interrupted = step.Finish();
    return interrupted != kExitOk ? interrupted : code;
}

}  // namespace sealkey
