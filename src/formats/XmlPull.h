#pragma once
// A pull reader for the XML of property lists: one tag at a time, from a
// file read in pieces or from a buffer, without building a tree, so a log
// of any size costs the records and a buffer, never the document.
//
// Checked as XML requires: names, quoted attributes, end tags that match,
// one root element, references (the five predefined entities and character
// references). A document type may name an external DTD but carries no
// internal subset, so no entity is ever defined or expanded. Text is taken
// as the UTF-8 it is, with line ends normalised to "\n". Text is allowed
// only inside elements that hold no elements (property lists never mix the
// two); elsewhere only blanks, comments and processing instructions.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tw::plist {

class XmlPull {
 public:
  enum class Tag { Start, End, Done, Error };

  // The caller keeps the bytes alive while reading.
  explicit XmlPull(std::string_view document);
  // Reads the open file descriptor to its end in pieces; does not close it.
  explicit XmlPull(int fd);
  ~XmlPull();
  XmlPull(const XmlPull&) = delete;
  XmlPull& operator=(const XmlPull&) = delete;

  // The next start or end tag. Done once the root element has ended and
  // only blanks, comments and processing instructions follow.
  Tag nextTag();
  // The name of the last tag; valid until the next call.
  std::string_view name() const { return {name_.data(), name_.size()}; }
  // The last start tag was <name/>: the matching end comes next.
  bool selfClosing() const { return pendingEnd_; }
  // Right after a start tag: the element's text with references replaced,
  // through its end tag (consumed). False, with an error, when the element
  // holds an element. Valid until the next call.
  bool text(std::string_view* out);

  // What went wrong, with the byte offset.
  const std::string& error() const { return error_; }
  size_t depth() const { return marks_.size(); }

 private:
  bool fail(const std::string& what);
  bool more();
  bool ensure(size_t n);
  size_t find(char c, size_t from);
  size_t findPair(char a, char b, size_t from);
  size_t skipBlanks(size_t from);
  bool startTag();
  bool endTag();
  bool skipMarkup();
  bool docType();
  size_t scanText(size_t from, bool* plain);
  bool decode(size_t from, size_t to, std::string& out);
  void consume(size_t n) { tok_ += n; }
  void pop();
  std::string_view top() const;
  char at(size_t off) const { return data_[tok_ + off]; }

  const char* data_ = nullptr;
  std::unique_ptr<char[]> own_;  // the piece buffer when reading a file
  size_t cap_ = 0;
  size_t tok_ = 0, end_ = 0;     // the unread bytes are [tok_, end_)
  uint64_t offset_ = 0;          // file offset of data_[0]
  int fd_ = -1;
  bool eof_ = true;

  std::string name_;
  std::string stack_;            // open element names, back to back
  std::vector<uint32_t> marks_;  // where each open name starts in stack_
  std::string text_;
  bool pendingEnd_ = false;
  bool rootSeen_ = false, docTypeSeen_ = false, started_ = false;
  int ioError_ = 0;
  std::string error_;
};

}  // namespace tw::plist
