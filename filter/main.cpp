// Muffra's entry point: copies standard input to standard output, leaving out
// the lines that the list files beside the executable suppress. Arguments are
// ignored; the exit status is 0 once the whole input is done (see RunFilter
// for the others). All the work is in RunFilter (Filter.cpp).
#include "Filter.h"

int main() { return RunFilter(); }
