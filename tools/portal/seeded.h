#pragma once

// Deterministic building blocks of the local portal: the same keyword gives the same pages on
// every run and every machine.

#include <QString>

#include <cstddef>

namespace corvane::portal {

// FNV-1a over the UTF-8 bytes; 64 bits for seeds and counts, 32 where a page picks a layout.
template<typename Hash>
Hash Fnv1a(const QString& text)
{
    static_assert(sizeof(Hash) == 4 || sizeof(Hash) == 8);
    Hash h = sizeof(Hash) == 8 ? Hash(1469598103934665603ULL) : Hash(2166136261u);
    const Hash prime = sizeof(Hash) == 8 ? Hash(1099511628211ULL) : Hash(16777619u);
    for (char c : text.toUtf8()) {
        h ^= static_cast<unsigned char>(c);
        h *= prime;
    }
    return h;
}

// SplitMix64: small, fast and the same everywhere, so every run serves the same companies.
class Rng
{
public:
    explicit Rng(quint64 seed)
        : m_state(seed)
    {
    }
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<quint64>(n)); }
    template <typename T, size_t N>
    const T& pick(const T (&items)[N])
    {
        return items[below(static_cast<int>(N))];
    }
    QString digits(int count)
    {
        QString s;
        for (int i = 0; i < count; ++i)
            s += QChar(u'0' + below(10));
        return s;
    }

private:
    quint64 m_state;
};

// value in base 36, lower case, zero-padded or cut to `width` digits.
inline QString Base36(quint64 value, int width)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString s(width, u'0');
    for (int i = width - 1; i >= 0; --i) {
        s[i] = QLatin1Char(digits[value % 36]);
        value /= 36;
    }
    return s;
}

} // namespace corvane::portal
