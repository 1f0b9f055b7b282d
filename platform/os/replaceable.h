#pragma once

/**
 * A process-wide implementation of Interface that a test may replace: the
 * default (a value of Default) serves until replace() hands a borrowed
 * replacement, and replace(nullptr) brings the default back. Replacing is for
 * tests and happens while no other thread uses it.
 */
template<class Interface, class Default = Interface> class Replaceable
{
public:
    static Interface &current() { return s_replacement ? *s_replacement : s_default; }
    /** The replacement stays owned by the caller, which puts nullptr back before it goes. */
    static void replace(Interface *replacement) { s_replacement = replacement; }

private:
    inline static Default s_default;
    inline static Interface *s_replacement = nullptr;
};
