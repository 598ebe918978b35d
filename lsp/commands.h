// zorvel.preview and zorvel.pack: through the emulator's pipeline and
// zorvel-pack's packer where they are built; null where they are not.
#ifndef ZORVEL_LSP_COMMANDS_H
#define ZORVEL_LSP_COMMANDS_H

#include <memory>

#include "server.h"

namespace lsp {

std::unique_ptr<commandRunner> makeCommandRunner();

}  // namespace lsp

#endif
