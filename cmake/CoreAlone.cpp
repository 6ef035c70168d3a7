// Linked with every object of the core library and nothing but Qt's Core, Sql
// and Network (see CMakeLists.txt): it only has to link. Nothing runs it.
int main() {
    return 0;
}
