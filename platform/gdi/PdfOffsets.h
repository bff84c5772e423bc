#pragma once
// Qt's PDF writer counts the bytes it has written in 32 bits. In a file past 2 GiB the offsets of
// its cross-reference table and its startxref come out wrapped: negative (and a character too
// wide) up to 4 GiB, too small beyond. A long batch reaches that size.

namespace platform::gdi {

// Rewrites the table and the startxref of the PDF file open as fd (read and write) with the true
// offsets, each found where its object starts, and shortens the file by the characters the
// negative numbers took. A file of 2 GiB or less is left as it is. False when the tail is not a
// table whose every entry leads to its object, or an offset takes more than ten digits: the file
// may then be damaged and is to be thrown away.
bool RestoreWrappedPdfOffsets(int fd);

}  // namespace platform::gdi
