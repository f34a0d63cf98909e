// A native library whose function returns a text but that exports no "Delete".
extern "C" const char* Echo(const char*) {
    static const char text[] = "never seen";
    return text;
}
