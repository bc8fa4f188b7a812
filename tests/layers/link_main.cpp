// Links one core library whole, with only the libraries its CMakeLists
// names: an undefined symbol means the library uses a layer it does not
// declare.
int main() { return 0; }
