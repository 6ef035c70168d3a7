#pragma once

#include <functional>

// Runs what a script left for later as the last part of its run: the
// reactions of its promises. The engine hands each reaction to the event loop
// as an event of its own, to run on a later turn; left there, they would run
// after the script had ended, with no watch, no hold limit, no stop and no
// mark of whose they are, and under an engine that the next script replaces.
// They run instead right after the script's main(), as a script's pending
// jobs do, one after another while the script is still watched: those that
// wait (lr.Waitfor) let the station work, those that never let the loop turn
// are stopped by the hold limit, as main() would be. Nothing else of the
// event loop runs in between: a script that left nothing runs no turn more.
namespace ScriptLaterCode {

// Runs the reactions waiting now and those that they leave in turn, until
// none is waiting or `stopped` holds; returns how many ran.
int run(const std::function<bool()>& stopped);

// Whether the events that the engine posts its reactions as are known. Qt
// names them only inside the engine; they are learnt once, from an engine of
// a thread of their own. When they are not (a Qt that runs reactions some
// other way), a script's reactions go with its engine, unrun.
bool known();

} // namespace ScriptLaterCode
