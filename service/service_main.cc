// bidi-service LIBRARY: see service/service_entry.h.
#include "service/service_entry.h"

int main(int argc, char** argv) { return service::RunService(argc, argv); }
