// A column every row of a constant table must give: a row that leaves it out does not compile.
#pragma once

// The value of one column of a table row written with designated initialisers. It has no default, so an
// initialiser that skips the column fails to compile ("use of deleted function Required<T>::Required()")
// instead of leaving a silent zero. Reads convert to T.
template <typename T>
struct Required {
    T value;
    constexpr Required(T v) : value(v) {}
    Required() = delete;
    constexpr operator T() const { return value; }
};
