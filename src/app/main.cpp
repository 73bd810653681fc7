// The program's entry: the toolkit creates the application object.
#include "app/upgradeApp.h"

wxIMPLEMENT_APP(upgradeApp);
