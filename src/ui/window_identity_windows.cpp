#include "status_window.h"

#include <FL/Fl_Window.H>

namespace zorva {

// On Windows the program's windows take the icon of its own resources; an image handed to
// the toolkit before its first window would be read before the toolkit is ready for it.
void setWindowIdentity() { Fl_Window::default_xclass("zorvaupdater"); }

} // namespace zorva
