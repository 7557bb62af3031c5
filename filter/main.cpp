// Muffra's entry point: copies standard input to standard output, leaving out
// the lines that its list files suppress. --help and --version answer and
// end; other arguments are ignored (said once on standard error); the exit
// status is 0 once the whole input is done (see RunFilter for the others).
// All the work is in RunFilter (Filter.cpp); O(arguments) here.
#include <string>
#include <vector>

#include "Filter.h"

int main(int argc, char** argv) {
  return RunFilter(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0)));
}
