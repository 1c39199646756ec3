// vozira-kelvo: the desktop program. Starts logging, builds the application context and
// hands control to the desktop shell, whose setup hook brings the program up.

#include "desktop/program_main.hpp"

int main() { return vozira_kelvo::program_main(std::make_unique<vozira_kelvo::shell::ShellExtension>()); }
