// The program of every layer's link check (see src/CMakeLists.txt): it calls
// nothing; linking the whole layer into it is the check.
int main() { return 0; }
