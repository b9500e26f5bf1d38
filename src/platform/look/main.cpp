// dlv-look: makes the file dialogs' looks at the storage for the program
// that started it (platform/look_helper.h), on descriptor 3, until the
// program's end of it closes.
#include "platform/folder_calls.h"

int main() { plat::serveLooks(3); }
