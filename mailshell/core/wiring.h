#ifndef MAILSHELL_CORE_WIRING_H_
#define MAILSHELL_CORE_WIRING_H_

/// Connects the modules of zelk that call each other through hook tables (expansion,
/// signals, folders, line input) so that no layer includes the one above it. Start-up
/// calls install_hooks once; a module added later puts its line here.
namespace zelk {

void install_hooks();

}  // namespace zelk

#endif  // MAILSHELL_CORE_WIRING_H_
