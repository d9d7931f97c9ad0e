#pragma once
// A pull reader for the XML of property lists: one tag at a time, from
// bytes handed over in pieces or from a buffer, without building a tree, so a log
// of any size costs the records and a buffer, never the document.
//
// Checked as XML requires: names, quoted attributes, end tags that match,
// one root element, references (the five predefined entities and character
// references). A document type may name an external DTD but carries no
// internal subset, so no entity is ever defined or expanded. Text is taken
// as the UTF-8 it is, with line ends normalised to "\n". Text is allowed
// only inside elements that hold no elements (property lists never mix the
// two); elsewhere only blanks, comments and processing instructions.
//
// Our own rather than expat's or libxml2's reader: on a large log either of
// them alone takes several times what the whole open may.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/Bytes.h"

namespace tw::plist {

class XmlPull {
 public:
  enum class Tag { Start, End, Done, Error };

  // The caller keeps the bytes alive while reading.
  explicit XmlPull(std::string_view document);
  // The document handed over in pieces of this size, as a file would be
  // read: tests make them small to cut every token somewhere.
  XmlPull(std::string_view document, size_t pieceBytes);
  static constexpr uint64_t kUnknownSize = UINT64_MAX;
  // Reads source to its end in pieces. size, when known, is how many bytes
  // it gives (a small input gets a buffer of its size, not a whole piece);
  // offset is where its first byte stands in the document, for messages.
  explicit XmlPull(ByteSource& source, size_t pieceBytes = size_t{1} << 20, uint64_t size = kUnknownSize,
                   uint64_t offset = 0);
  ~XmlPull();
  XmlPull(const XmlPull&) = delete;
  XmlPull& operator=(const XmlPull&) = delete;

  // The next start or end tag. Done once the root element has ended and
  // only blanks, comments and processing instructions follow.
  Tag nextTag();
  // The name of the last tag; valid until the next call.
  std::string_view name() const { return name_; }
  // The last start tag was <name/>: the matching end comes next.
  bool selfClosing() const { return pendingEnd_; }
  // Right after a start tag: the element's text with references replaced,
  // through its end tag (consumed). False, with an error, when the element
  // holds an element. Valid until the next call.
  bool text(std::string_view* out);

  // text, but handed to piece as it is read, in pieces of any size with
  // references replaced, so that a long text (a large <data>) is never
  // held whole. False when piece returns false (it then says why) or on an
  // error of the XML.
  using Piece = bool (*)(void* context, std::string_view text);
  bool textPieces(Piece piece, void* context);
  template <class F>
  bool textPieces(F& piece) {
    return textPieces([](void* c, std::string_view t) { return (*static_cast<F*>(c))(t); }, &piece);
  }

  // The common case of a log read quickly: when the next element is
  // <name>text</name> with no attributes or blanks in its tags, text that
  // needs no decoding, and all of it already read, its name and text,
  // without consuming it; false otherwise, changing nothing, and the caller
  // goes the general way (nextTag, text), which also reports any error.
  // Both views stay valid until the next call but takeLeaf.
  bool peekLeaf(std::string_view* name, std::string_view* text);
  // Consumes the element peekLeaf just found, as nextTag and text would.
  void takeLeaf() {
    name_ = std::string_view(leafName_, leafNameLen_);
    tok_ = leafEnd_;
  }

  // For a part of a document read on its own: before the first call, as if
  // the document's start had been read and these elements were open.
  void resumeInside(std::initializer_list<std::string_view> open);
  // When the input ends between tags with exactly this many elements open,
  // nextTag gives Done instead of an error: the rest of the document is
  // another part's.
  void endPartAt(size_t openElements) { partEnd_ = openElements; }

  // What went wrong, with the byte offset.
  const std::string& error() const { return error_; }
  size_t depth() const { return marks_.size(); }

 private:
  // Each token is parsed from its first byte against the bytes read so far;
  // one that runs past them is parsed again after more() (tokens are short,
  // and long texts and comments resume where the scan stopped).
  enum class Res { Ok, More, Bad };
  bool fail(const std::string& what);
  bool more();
  bool eofError();
  Res startTag(const char* p, const char* e, size_t* len);
  Res endTag(const char* p, const char* e, size_t* len);
  Res skipMarkup(const char* p, const char* e, size_t* len);
  Res docType(const char* p, const char* e, size_t* len);
  Res findEnd(const char* p, const char* e, const char* close, size_t from, size_t* at);
  bool decode(const char* p, size_t n, std::string& out);
  void push(std::string_view name);
  void pop() {
    stackLen_ = marks_.back();
    marks_.pop_back();
  }
  std::string_view top() const;

  const char* data_ = nullptr;
  std::unique_ptr<char[]> own_;  // the piece buffer when reading in pieces
  size_t cap_ = 0, piece_ = 0;
  size_t tok_ = 0, end_ = 0;     // the unread bytes are [tok_, end_)
  uint64_t offset_ = 0;          // document offset of data_[0]
  ByteSource* source_ = nullptr; // the pieces come from here
  size_t partEnd_ = static_cast<size_t>(-1);
  const char* src_ = nullptr;    // or from here
  size_t srcLeft_ = 0;
  char docQuote_ = 0;            // inside a quoted part of the document type
  bool eof_ = true;

  std::string_view name_;        // in data_, which stays put until the next call
  std::string stack_;            // open element names, back to back (capacity kept)
  size_t stackLen_ = 0;
  std::vector<uint32_t> marks_;  // where each open name starts in stack_
  std::string text_;
  // What peekLeaf found, in words of their own: read back as one 16-byte
  // view right after two 8-byte stores, it would stall the load.
  const char* leafName_ = nullptr;
  size_t leafNameLen_ = 0, leafEnd_ = 0;
  size_t resume_ = 0;            // how far into the current token a long scan got
  bool plain_ = true;            // the text scanned so far needs no decoding
  bool pendingEnd_ = false;
  bool rootSeen_ = false, docTypeSeen_ = false, started_ = false;
  int ioError_ = 0;
  std::string error_;
};

}  // namespace tw::plist
