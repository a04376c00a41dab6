// qern: the command-line tool's entry point.
#include <iostream>

#include "cli.h"
#include "component.h"

int main(int argc, char** argv) {
  const qern::Apartment apartment;
  return qern::tool::runCli(argc, argv, std::cout, std::cerr);
}
