#ifndef MAILSHELL_CORE_WIRING_H_
#define MAILSHELL_CORE_WIRING_H_

/// Where a lower layer must reach a higher one, it declares a hook table and start-up
/// fills it here, once: the shell's dispatcher and help for every layer's commands,
/// macro input for interrupts, the reading layer's copier and summaries for folders.
namespace zelk {

void install_hooks();

}  // namespace zelk

#endif  // MAILSHELL_CORE_WIRING_H_
