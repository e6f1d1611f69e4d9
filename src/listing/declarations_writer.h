#ifndef CMF2INC_LISTING_DECLARATIONS_WRITER_H_
#define CMF2INC_LISTING_DECLARATIONS_WRITER_H_

#include "listing/listing_style.h"
#include "listing/listing_text.h"
#include "listing/listing_writer.h"

namespace cmf2inc {

// Writes the declarations of a C listing's data (cmf2inc --header), for the
// units of a program that use it: the listing's header lines, then under an
// include guard the type of an offsets row, the listing's constants and one
// extern declaration for each of its tables (the drums' of a --rhythm
// listing too). `style` must be C's. Every line
// ends with CR LF.
void WriteDeclarations(const ListingContent& content, const ListingStyle& style,
                       ListingText& text);

}  // namespace cmf2inc

#endif  // CMF2INC_LISTING_DECLARATIONS_WRITER_H_
