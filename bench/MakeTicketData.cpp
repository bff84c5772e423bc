// Writes the generated ticket data of the benchmark: make_ticket_data N > data.xml
// With --small, each record is one column (收据编号) and nothing else.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TicketData.h"

int main(int argc, char** argv) {
  int records = argc > 1 ? std::atoi(argv[1]) : 0;
  const bool small = argc > 2 && std::strcmp(argv[2], "--small") == 0;
  if (records <= 0 || (argc > 2 && !small) || argc > 3) {
    std::fprintf(stderr, "usage: make_ticket_data RECORDS [--small]\n");
    return 2;
  }
  std::string text = small ? MakeSmallTicketData(records) : MakeTicketData(records);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
