#include <cstdio>

int main(int argc, char** argv) {
    std::fputs("Quillonix Computer Use provider must be launched by Quillonix in app-agent mode.\n", stderr);
    return 13;
}
