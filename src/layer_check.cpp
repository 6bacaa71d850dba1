// The program of the layer checks (see CMakeLists.txt): it does nothing; what
// matters is that it links with one layer alone.
int main() { return 0; }
