// The source of ostrel_library_pch, the library that makes the libraries' precompiled header.
