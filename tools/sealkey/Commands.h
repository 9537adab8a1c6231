// The subcommands. Each takes the shared options and its own parsed arguments and returns an
// exit code (ExitCodes.h), having reported any failure in one line on standard error.
#pragma once

#include "Cli.h"

namespace sealkey {

// Through the product's exports, as a client program uses them.
int RunInfo(const Globals& globals, const ParsedArgs& args);
int RunSeals(const Globals& globals, const ParsedArgs& args);
int RunSeal(const Globals& globals, const ParsedArgs& args);
int RunVerifyPin(const Globals& globals, const ParsedArgs& args);
int RunCert(const Globals& globals, const ParsedArgs& args);
int RunSign(const Globals& globals, const ParsedArgs& args);

// Through the token operator directly.
int RunList(const Globals& globals, const ParsedArgs& args);
int RunStatus(const Globals& globals, const ParsedArgs& args);
int RunFormat(const Globals& globals, const ParsedArgs& args);
int RunInit(const Globals& globals, const ParsedArgs& args);
int RunAddSeal(const Globals& globals, const ParsedArgs& args);
int RunDelSeal(const Globals& globals, const ParsedArgs& args);
int RunGet(const Globals& globals, const ParsedArgs& args);
int RunSet(const Globals& globals, const ParsedArgs& args);
int RunChangePin(const Globals& globals, const ParsedArgs& args);
int RunUnblockPin(const Globals& globals, const ParsedArgs& args);

// Neither: the build's accepted platforms, and the demonstration on a soft key.
int RunPlatforms(const Globals& globals, const ParsedArgs& args);
int RunDemo(const Globals& globals, const ParsedArgs& args);

// Electronic seals (GB/T 38540, GM/T 0031): a seal of the key signed by a seal maker, and the
// check of one.
int RunExportSeal(const Globals& globals, const ParsedArgs& args);
int RunVerifySeal(const Globals& globals, const ParsedArgs& args);

}  // namespace sealkey
