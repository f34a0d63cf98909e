/*
 * Builds the credits text once and hands the same string to every caller. The text is a banner
 * line with the engine revision, then one section for each entry of the constant credit table, in
 * table order. BuildCredits runs only on the first call of GetCreditsText; its result is kept in a
 * function-local static that lives until the program exits.
 */
#include "engine/Credits.h"

namespace {

// One table entry: a display name and its notice text, both string literals with static lifetime,
// so the table needs no construction at run time.
struct Credit {
    const char* name;
    const char* notice;
};

// Every library linked into the engine. A library joins this list with the code that uses it.
constexpr Credit kCredits[] = {
    {"SDL2", "Simple DirectMedia Layer\n"
             "Copyright (C) 1997-2023 Sam Lantinga <slouken@libsdl.org>\n"
             "This software is provided 'as-is', without any express or implied warranty. In no event will\n"
             "the authors be held liable for any damages arising from the use of this software.\n"
             "Permission is granted to anyone to use this software for any purpose, including commercial\n"
             "applications, and to alter it and redistribute it freely, subject to the restrictions of the\n"
             "zlib licence."},
    {"FreeType", "Portions of this software are copyright (C) 1996-2023 The FreeType Project\n"
                 "(www.freetype.org). All rights reserved. Used under the FreeType License (FTL)."},
    {"Fontconfig",
     "Copyright (C) 2000-2007 Keith Packard, 2005 Patrick Lam, 2009 Roozbeh Pournader,\n"
     "2008-2009 Red Hat, Inc., 2008 Danilo Segan, 2012 Google, Inc.\n"
     "Permission to use, copy, modify, distribute, and sell this software and its documentation for\n"
     "any purpose is hereby granted without fee, provided that the above copyright notice appear in\n"
     "all copies and that both that copyright notice and this permission notice appear in supporting\n"
     "documentation. THE AUTHORS DISCLAIM ALL WARRANTIES WITH REGARD TO THIS SOFTWARE."},
    {"libpng", "Copyright (c) 1995-2023 The PNG Reference Library Authors.\n"
               "Copyright (c) 2018-2023 Cosmin Truta. Copyright (c) 1998-2018 Glenn Randers-Pehrson.\n"
               "Distributed under the PNG Reference Library License version 2; provided \"as is\", without\n"
               "warranty of any kind."},
    {"libjpeg-turbo", "This software is based in part on the work of the Independent JPEG Group.\n"
                      "Copyright (C) 1991-2020 Thomas G. Lane, Guido Vollbeding.\n"
                      "Copyright (C) 2009-2023 D. R. Commander. Copyright (C) 2015 Viktor Szathmary.\n"
                      "Distributed under the IJG License and the Modified (3-clause) BSD License."},
    {"zlib", "Copyright (C) 1995-2023 Jean-loup Gailly and Mark Adler\n"
             "This software is provided 'as-is', without any express or implied warranty. Distributed under\n"
             "the zlib licence."},
    {"pixman",
     "Copyright 1987, 1988, 1989, 1998 The Open Group; Copyright 1987-1989 Digital Equipment\n"
     "Corporation; Copyright 1999, 2004, 2008 Keith Packard; Copyright 2000 SuSE, Inc.; and others.\n"
     "Distributed under the MIT licence: permission is hereby granted, free of charge, to any person\n"
     "obtaining a copy of this software, to deal in the Software without restriction."},
};

// The banner ends with a newline and every section opens with one, so a blank line separates each
// section from what comes before. An entry named "zlib" adds "\n**** zlib ****\n", then its
// notice, then a final "\n"; no notice ends in a newline, so that last one ends the notice's final
// line.
std::string BuildCredits() {
    // std::to_string writes the revision in plain decimal with no padding.
    std::string text = "Orvante revision " + std::to_string(kEngineRevision) + "\n";
    for (const Credit& credit : kCredits) {
        text += "\n**** ";
        text += credit.name;
        text += " ****\n";
        text += credit.notice;
        text += "\n";
    }
    return text;
}

} // namespace

// The static is built on the first call, and C++11 makes that initialisation thread-safe; the
// returned reference stays valid until the program exits.
const std::string& GetCreditsText() {
    static const std::string text = BuildCredits();
    return text;
}
