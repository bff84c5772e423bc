/*
 * Builds generated ticket XML as one string in memory: a TICKETS root holding record elements
 * whose data sit in column elements with name and value attributes. The full generator also adds
 * three to eight subrecord elements of item columns per record, and draws every varying choice
 * from a fixed-seed linear congruential sequence, so equal counts always yield identical text. The
 * small generator writes only a numbered receipt column per record and draws nothing at random.
 */
#pragma once
// Generated ticket data for the benchmarks: records of 8 columns with 3 to 8 item sub-records each,
// Chinese texts, column names of the receipt example. Deterministic for a given count.

#include <cstdint>
#include <string>

inline std::string MakeTicketData(int records) {
  static const char* const kCustomers[] = {"浙江东方建材有限公司", "宁波海天餐饮管理有限公司",
                                           "杭州西湖区文三路小学", "绍兴柯桥纺织品贸易商行",
                                           "温州鹿城五金机电经营部"};
  static const char* const kItems[] = {"普通硅酸盐水泥", "螺纹钢",   "中砂",   "五常大米",   "压榨花生油",
                                       "食用盐（加碘）", "A4复印纸", "中性笔", "不锈钢水槽", "铜芯电线"};
  static const char* const kModels[] = {"P.O 42.5", "HRB400 Φ16",   "25kg/袋",
                                        "5L/桶",    "70g 500张/包", "2.5平方"};
  // The seed restarts at 12345 on every call, which is what makes two calls with the same count
  // give the same text.
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    // Uses the upper bits of the state: (seed >> 16) % range, so next(5) gives 0 to 4 and indexes
    // kCustomers in bounds.
    return (seed >> 16) % range;
  };
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TICKETS>\n";
  // About 1400 bytes per full record plus the header, so most appends need no reallocation.
  text.reserve(static_cast<std::size_t>(records) * 1400 + 64);
  auto column = [&text](const char* indent, const char* name, const std::string& value) {
    text.append(indent)
        .append("<column name=\"")
        .append(name)
        .append("\" value=\"")
        .append(value)
        .append("\"/>\n");
  };
  for (int r = 0; r < records; ++r) {
    text += "  <record>\n";
    column("    ", "收据编号", "SK20240302-" + std::to_string(100000 + r));
    column("    ", "付款单位", kCustomers[next(5)]);
    column("    ", "经办人", next(2) != 0 ? "王丽" : "陈建国");
    column("    ", "地址", "杭州市西湖区文三路" + std::to_string(next(500) + 1) + "号");
    column("    ", "电话", "0571-8" + std::to_string(1000000 + next(8999999)));
    column("    ", "备注", "货款当日结清，谢谢惠顾");
    // Between 3 and 8 items, since next(6) gives 0 to 5.
    int items = 3 + static_cast<int>(next(6));
    long total = 0;
    std::string rows;
    for (int i = 0; i < items; ++i) {
      long quantity = 1 + next(50);
      // Prices are in cents, 100 to 50099, so totals stay exact in integers.
      long price = 100 + next(50000);
      total += quantity * price;
      text += "    <subrecord>\n";
      column("      ", "品名", kItems[next(10)]);
      column("      ", "规格", kModels[next(6)]);
      column("      ", "数量", std::to_string(quantity));
      column("      ", "单价",
             std::to_string(price / 100) + "." + std::to_string(100 + price % 100).substr(1));
      column("      ", "金额",
             std::to_string(quantity * price / 100) + "." +
                 std::to_string(100 + quantity * price % 100).substr(1));
      text += "    </subrecord>\n";
    }
    column("    ", "合计金额",
           std::to_string(total / 100) + "." + std::to_string(100 + total % 100).substr(1));
    // The same fixed text in every record, whatever the total.
    column("    ", "大写金额", "壹万贰仟叁佰肆拾伍元陆角柒分");
    text += "  </record>\n";
  }
  text += "</TICKETS>\n";
  return text;
}

// Records of one column each (收据编号), no sub-records.
inline std::string MakeSmallTicketData(int records) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TICKETS>\n";
  // About 72 bytes per one-column record.
  text.reserve(static_cast<std::size_t>(records) * 72 + 64);
  for (int r = 0; r < records; ++r) {
    text.append("<record><column name=\"收据编号\" value=\"SK20240302-")
        .append(std::to_string(100000 + r))
        .append("\"/></record>\n");
  }
  text += "</TICKETS>\n";
  return text;
}
