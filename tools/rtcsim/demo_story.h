// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The demonstration story's reader (demo-story.txt says the format), in
 * plain C so that rtcsim and the test machine's rtc_e2e read the one file
 * by the one set of rules. Header only, no allocation: items point into
 * the text.
 */
#ifndef RTC_TOOLS_DEMO_STORY_H
#define RTC_TOOLS_DEMO_STORY_H

#include <stdbool.h>
#include <stddef.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

enum demo_item_kind {
	DEMO_SAY, /* a narration line */
	DEMO_RUN, /* a command line and its exit status */
	DEMO_END,
	DEMO_BAD, /* a line the format has no place for: text is the line */
};

/* Who plays a step: a player skips an item whose scope it is not in. */
enum demo_scope { DEMO_SIM = 1, DEMO_KERNEL = 2, DEMO_BOTH = 3 };

struct demo_item {
	enum demo_item_kind kind;
	const char *text; /* not NUL-terminated: len bytes */
	size_t len;
	int status;	/* DEMO_RUN: the exit status the line must end with */
	unsigned scope; /* enum demo_scope bits */
	bool first;	/* DEMO_SAY: the first narration line of its step */
	int line;	/* the line number in the story, from 1 */
};

struct demo_story {
	const char *p, *end;
	int line;
	unsigned next_scope, scope;
	bool in_say;
};

static inline struct demo_story demo_story_open(const char *text, size_t len)
{
	struct demo_story s = {text, text + len, 0, DEMO_BOTH, DEMO_BOTH, false};
	return s;
}

/* The next item of the story. */
static inline struct demo_item demo_story_next(struct demo_story *s)
{
	struct demo_item it = {DEMO_END, NULL, 0, 0, DEMO_BOTH, false, 0};

	while (s->p < s->end) {
		const char *nl = (const char *)memchr(s->p, '\n', (size_t)(s->end - s->p));
		const char *line = s->p, *stop = nl != NULL ? nl : s->end;
		size_t len = (size_t)(stop - line);

		s->p = nl != NULL ? nl + 1 : s->end;
		++s->line;
		it.line = s->line;
		if (len == 0 || line[0] == '#') {
			s->in_say = false;
			continue;
		}
		if (len == 4 && memcmp(line, "@sim", 4) == 0) {
			s->next_scope = DEMO_SIM;
			s->in_say = false;
			continue;
		}
		if (len == 7 && memcmp(line, "@kernel", 7) == 0) {
			s->next_scope = DEMO_KERNEL;
			s->in_say = false;
			continue;
		}
		if (line[0] == '>' && (len == 1 || line[1] == ' ')) {
			it.first = !s->in_say;
			if (it.first) {
				/* A step begins: a directive before it holds for it alone. */
				s->scope = s->next_scope;
				s->next_scope = DEMO_BOTH;
			}
			s->in_say = true;
			it.kind = DEMO_SAY;
			it.text = line + (len > 1 ? 2 : 1);
			it.len = len > 1 ? len - 2 : 0;
			it.scope = s->scope;
			return it;
		}
		s->in_say = false;
		if (len > 2 && line[0] >= '0' && line[0] <= '9' && line[1] == ' ') {
			it.kind = DEMO_RUN;
			it.status = line[0] - '0';
			it.text = line + 2;
			it.len = len - 2;
			it.scope = s->scope;
			return it;
		}
		it.kind = DEMO_BAD;
		it.text = line;
		it.len = len;
		return it;
	}
	return it;
}

/* The chips' names a player fills in, in the order of kDemoNames. */
enum { DEMO_N_NAMES = 4 };
static const char *const kDemoNames[DEMO_N_NAMES] = {"{hclk}", "{tcxo}", "{unbound}", "{unbound_driver}"};

/*
 * text (len bytes) into out (NUL-terminated) with each {name} of kDemoNames
 * replaced by names[i]; the length, or -1 when out is too small or a brace
 * names nothing known.
 */
static inline int demo_story_expand(const char *text, size_t len, const char *const names[DEMO_N_NAMES],
				    char *out, size_t size)
{
	size_t o = 0, i = 0;

	while (i < len) {
		const char *put = text + i;
		size_t put_len = 1, used = 1;

		if (text[i] == '{') {
			int k;

			for (k = 0; k < DEMO_N_NAMES; ++k) {
				size_t n = strlen(kDemoNames[k]);

				if (n <= len - i && memcmp(text + i, kDemoNames[k], n) == 0)
					break;
			}
			if (k == DEMO_N_NAMES)
				return -1;
			put = names[k];
			put_len = strlen(names[k]);
			used = strlen(kDemoNames[k]);
		}
		if (o + put_len >= size)
			return -1;
		memcpy(out + o, put, put_len);
		o += put_len;
		i += used;
	}
	if (o >= size)
		return -1;
	out[o] = '\0';
	return (int)o;
}

#ifdef __cplusplus
}
#endif

#endif /* RTC_TOOLS_DEMO_STORY_H */
