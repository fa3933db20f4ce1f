// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * A gzip member inflated into a buffer: enough to read the kernel's own
 * configuration from /proc/config.gz in a machine with no library for it
 * (the guest's programs are static and the mips machine has no shell).
 * Canonical Huffman codes decoded a bit at a time, as RFC 1951 states
 * them; speed does not matter for a few tens of kilobytes.
 */
#include "e2e.h"

#define MAX_BITS   15
#define MAX_LCODES 286
#define FIX_LCODES 288
#define MAX_DCODES 30

struct inflate_state {
	const unsigned char *in;
	size_t in_len, in_pos;
	unsigned long bitbuf;
	int bitcnt;
	unsigned char *out;
	size_t out_len, out_pos;
};

struct huffman {
	short count[MAX_BITS + 1]; /* codes of each length */
	short symbol[FIX_LCODES];  /* symbols in canonical order */
};

/* The next n bits, least significant first; -1 past the input's end. */
static long bits(struct inflate_state *s, int n)
{
	long val;

	while (s->bitcnt < n) {
		if (s->in_pos == s->in_len)
			return -1;
		s->bitbuf |= (unsigned long)s->in[s->in_pos++] << s->bitcnt;
		s->bitcnt += 8;
	}
	val = (long)(s->bitbuf & ((1ul << n) - 1));
	s->bitbuf >>= n;
	s->bitcnt -= n;
	return val;
}

/* A symbol of code h; -1 for input that ends or a code that is not in h. */
static int decode(struct inflate_state *s, const struct huffman *h)
{
	int code = 0, first = 0, index = 0, len;

	for (len = 1; len <= MAX_BITS; ++len) {
		long bit = bits(s, 1);
		if (bit < 0)
			return -1;
		code |= (int)bit;
		int count = h->count[len];
		if (code - count < first)
			return h->symbol[index + (code - first)];
		index += count;
		first = (first + count) << 1;
		code <<= 1;
	}
	return -1;
}

/* The code of the n code lengths in length[]: false when over-subscribed. */
static bool construct(struct huffman *h, const short *length, int n)
{
	short offs[MAX_BITS + 1];
	int left = 1, len, sym;

	memset(h->count, 0, sizeof(h->count));
	for (sym = 0; sym < n; ++sym)
		h->count[length[sym]]++;
	for (len = 1; len <= MAX_BITS; ++len) {
		left = (left << 1) - h->count[len];
		if (left < 0)
			return false;
	}
	offs[1] = 0;
	for (len = 1; len < MAX_BITS; ++len)
		offs[len + 1] = (short)(offs[len] + h->count[len]);
	for (sym = 0; sym < n; ++sym)
		if (length[sym] != 0)
			h->symbol[offs[length[sym]]++] = (short)sym;
	return true;
}

static bool put(struct inflate_state *s, unsigned char c)
{
	if (s->out_pos == s->out_len)
		return false;
	s->out[s->out_pos++] = c;
	return true;
}

/* One block's literals and copies, up to its end-of-block code. */
static bool codes(struct inflate_state *s, const struct huffman *lencode, const struct huffman *distcode)
{
	static const short kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,	13,  15,  17,  19,  23, 27,
					   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
	static const short kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
					    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
	static const unsigned short kDistBase[30] = {
		1,   2,	  3,   4,   5,	 7,    9,    13,   17,	 25,   33,   49,   65,	  97,	 129,
		193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
	static const short kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
					     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

	for (;;) {
		int sym = decode(s, lencode);
		if (sym < 0 || sym > 285)
			return false;
		if (sym < 256) {
			if (!put(s, (unsigned char)sym))
				return false;
			continue;
		}
		if (sym == 256)
			return true;
		sym -= 257;
		long extra = bits(s, kLenExtra[sym]);
		int dsym = decode(s, distcode);
		if (extra < 0 || dsym < 0 || dsym >= MAX_DCODES)
			return false;
		size_t len = (size_t)(kLenBase[sym] + extra);
		long dextra = bits(s, kDistExtra[dsym]);
		if (dextra < 0)
			return false;
		size_t dist = kDistBase[dsym] + (size_t)dextra;
		if (dist > s->out_pos)
			return false;
		while (len-- > 0)
			if (!put(s, s->out[s->out_pos - dist]))
				return false;
	}
}

static bool stored(struct inflate_state *s)
{
	s->bitbuf = 0; /* to the byte boundary */
	s->bitcnt = 0;
	if (s->in_len - s->in_pos < 4)
		return false;
	unsigned len = s->in[s->in_pos] | (unsigned)s->in[s->in_pos + 1] << 8;
	unsigned nlen = s->in[s->in_pos + 2] | (unsigned)s->in[s->in_pos + 3] << 8;
	s->in_pos += 4;
	if (len != (~nlen & 0xffffu) || s->in_len - s->in_pos < len)
		return false;
	while (len-- > 0)
		if (!put(s, s->in[s->in_pos++]))
			return false;
	return true;
}

static bool fixed(struct inflate_state *s)
{
	struct huffman lencode, distcode;
	short lengths[FIX_LCODES];
	int sym;

	for (sym = 0; sym < FIX_LCODES; ++sym)
		lengths[sym] = sym < 144 ? 8 : sym < 256 ? 9 : sym < 280 ? 7 : 8;
	construct(&lencode, lengths, FIX_LCODES);
	for (sym = 0; sym < MAX_DCODES; ++sym)
		lengths[sym] = 5;
	construct(&distcode, lengths, MAX_DCODES);
	return codes(s, &lencode, &distcode);
}

static bool dynamic(struct inflate_state *s)
{
	static const short kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
	struct huffman lencode, distcode;
	short lengths[MAX_LCODES + MAX_DCODES];
	long nlen = bits(s, 5), ndist = bits(s, 5), ncode = bits(s, 4);
	int index;

	if (nlen < 0 || ndist < 0 || ncode < 0)
		return false;
	nlen += 257;
	ndist += 1;
	ncode += 4;
	if (nlen > MAX_LCODES || ndist > MAX_DCODES)
		return false;
	memset(lengths, 0, sizeof(lengths));
	for (index = 0; index < ncode; ++index) {
		long len = bits(s, 3);
		if (len < 0)
			return false;
		lengths[kOrder[index]] = (short)len;
	}
	if (!construct(&lencode, lengths, 19))
		return false;
	for (index = 0; index < nlen + ndist;) {
		int sym = decode(s, &lencode);
		long rep;
		short len = 0;
		if (sym < 0)
			return false;
		if (sym < 16) {
			lengths[index++] = (short)sym;
			continue;
		}
		if (sym == 16) {
			if (index == 0)
				return false;
			len = lengths[index - 1];
			rep = bits(s, 2) + 3;
		} else if (sym == 17) {
			rep = bits(s, 3) + 3;
		} else {
			rep = bits(s, 7) + 11;
		}
		if (rep < 3 || index + rep > nlen + ndist)
			return false;
		while (rep-- > 0)
			lengths[index++] = len;
	}
	if (lengths[256] == 0)
		return false;
	return construct(&lencode, lengths, (int)nlen) && construct(&distcode, lengths + nlen, (int)ndist) &&
	       codes(s, &lencode, &distcode);
}

long gunzip(const unsigned char *in, size_t in_len, unsigned char *out, size_t out_len)
{
	struct inflate_state s = {.in = in, .in_len = in_len, .out = out, .out_len = out_len};
	long last = 0;

	/* The member's header: magic, deflate, flags, time, extra flags, system. */
	if (in_len < 18 || in[0] != 0x1f || in[1] != 0x8b || in[2] != 8)
		return -1;
	unsigned flags = in[3];
	s.in_pos = 10;
	if (flags & 4) { /* FEXTRA */
		if (in_len - s.in_pos < 2)
			return -1;
		s.in_pos += 2 + (in[s.in_pos] | (size_t)in[s.in_pos + 1] << 8);
	}
	for (unsigned bit = 8; bit <= 16; bit <<= 1) /* FNAME, FCOMMENT: NUL-terminated */
		if (flags & bit) {
			while (s.in_pos < in_len && in[s.in_pos] != 0)
				++s.in_pos;
			++s.in_pos;
		}
	if (flags & 2) /* FHCRC */
		s.in_pos += 2;
	if (s.in_pos >= in_len)
		return -1;
	while (last == 0) {
		last = bits(&s, 1);
		long type = bits(&s, 2);
		bool ok = type == 0 ? stored(&s) : type == 1 ? fixed(&s) : type == 2 ? dynamic(&s) : false;
		if (last < 0 || !ok)
			return -1;
	}
	return (long)s.out_pos;
}
