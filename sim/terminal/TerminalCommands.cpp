// Commands that every simulated terminal answers. Areas add their own install functions here.
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalLogCommands.h"
#include "terminal/TerminalTableCommands.h"

namespace portavia::sim {

void installUserCommands(TerminalSimulator& sim); // TerminalUserCommands.cpp

namespace {

void installStatusCommands(TerminalSimulator& sim) {
    // 4: check status. A terminal that answers is well.
    sim.setHandler(4, [](CommandContext& ctx) { ctx.reply(0); });
}

} // namespace

void installControlCommands(TerminalSimulator& sim); // TerminalControlCommands.cpp

void installDefaultHandlers(TerminalSimulator& sim) {
    installStatusCommands(sim);
    installConfigCommands(sim);
    installFileCommands(sim);
    installControlCommands(sim);
    installUserCommands(sim);
    installTableCommands(sim);
    installLogCommands(sim);
}

} // namespace portavia::sim
