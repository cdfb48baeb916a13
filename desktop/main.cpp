// brisvel-werkkalk: the desktop shell. Starts `kernwerk` from beside itself, shows the splash
// window until the server answers, then the server's pages in the main window.
#include "startup.hpp"

int main() { werkkalk::desktop::run(); }
