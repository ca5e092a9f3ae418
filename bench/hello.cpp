// The floor a process of the program is measured against: a C++ hello-world, built with the
// program's flags (startup.h).
#include <iostream>

int main() {
    std::cout << "hello, world" << std::endl;
    return 0;
}
