// Writes the generated ticket data of the benchmark: make_ticket_data N > data.xml

#include <cstdio>
#include <cstdlib>

#include "TicketData.h"

int main(int argc, char** argv) {
  int records = argc > 1 ? std::atoi(argv[1]) : 0;
  if (records <= 0) {
    std::fprintf(stderr, "usage: make_ticket_data RECORDS\n");
    return 2;
  }
  std::string text = MakeTicketData(records);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
