// Handlers of the main window whose work belongs to the sign-in, the surf cycle, the surf controls,
// the logout and the advert view. They are bound from the start so that every control and timer
// is live; each moves to its subsystem's folder (service/, surf/, browser/) as that work is written.
#include "shell/TForm1.h"
