// Linked into the leak check's test host alone: no library is ever unloaded.
// The program's own definition comes before the C library's for every
// caller, ours and the libraries' (Mesa unloads its driver each time the
// UI's display closes, and reloads it at the next). A leak's stack frames in
// a library unloaded by the end are nameless, so neither the report nor a
// suppression could tell whose the leak is.
extern "C" int dlclose(void*) { return 0; }
