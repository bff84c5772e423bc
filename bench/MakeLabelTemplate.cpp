// Writes a template of N static-text labels, for the peak memory of reading a large template:
//   make_label_template N > template.xml

#include <cstdio>
#include <cstdlib>
#include <string>

// Any count above 1000 repeats positions, since LEFT and TOP cycle through 0 to 999.
int main(int argc, char** argv) {
  // atol gives 0 for a missing or non-numeric argument, which the check below turns into the usage
  // message and exit code 2.
  const long labels = argc > 1 ? std::atol(argv[1]) : 0;
  if (labels <= 0) {
    std::fprintf(stderr, "usage: make_label_template LABELS\n");
    return 2;
  }
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<TEMPLATE><LAYOUT><WIDTH>800</WIDTH><HEIGHT>600</HEIGHT></LAYOUT><LAYOUT_LABEL>\n";
  for (long i = 0; i < labels; ++i) {
    const std::string n = std::to_string(i);
    const std::string at = std::to_string(i % 1000);
    text += "<L><NAME>n" + n + "</NAME><STYLE>静态文本</STYLE><TEXT>标签 " + n + "</TEXT><LEFT>" + at +
            "</LEFT><TOP>" + at + "</TOP><WIDTH>80</WIDTH><HEIGHT>20</HEIGHT></L>\n";
    // Written out each time the buffer passes 1 MiB (1 << 20 bytes), so memory stays bounded for
    // any label count.
    if (text.size() > (1 << 20)) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      text.clear();
    }
  }
  text += "</LAYOUT_LABEL></TEMPLATE>\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
