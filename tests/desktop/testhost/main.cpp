// vozira-kelvo-testhost: the desktop program with its shell's test hook, which the window
// tests and the shell benchmark drive. The program itself never carries the hook.

#include "desktop/program_main.hpp"
#include "tests/desktop/testhost/test_hook.hpp"

int main() { return vozira_kelvo::program_main(vozira_kelvo::shell::TestHook::from_environment()); }
