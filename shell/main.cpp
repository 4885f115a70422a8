// The program's entry: the application object runs start-up, the loop and the end.
#include "shell/App.h"

wxIMPLEMENT_APP(QuendrixApp);
