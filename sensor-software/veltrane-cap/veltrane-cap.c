/*
 * veltrane-cap: captures one monitor-mode interface (or reads a pcap file), keeps the frames an
 * address filter accepts, cuts each kept frame to a length that depends on its type (headers and
 * handshakes stay, payloads go) and writes classic nanosecond pcap, link type 127, to standard
 * output or into files of one period each. One status line per event goes to standard error.
 *
 * The cut happens in the kernel: the length block below is appended to the compiled filter, whose
 * accepting returns become jumps into it, so the socket filter's result is the length to keep and
 * payload bytes never reach user space. The same block runs again in user space on every frame, so
 * the cut holds when the kernel refused the filter and libpcap filters in user space instead.
 *
 * One thread; the signal handlers only set a flag.
 */
#define _GNU_SOURCE
#include <pcap/pcap.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum {
	KEEP_ALL = 262144,       /* keep the whole frame; also the snapshot length */
	RETIRE_MS = 100,         /* read timeout: how long a block of cut frames may wait */
	DEFAULT_BUF_KIB = 16384, /* kernel buffer */
	MAX_INSNS = 4096,        /* the kernel's limit on a socket filter */
	DEFAULT_PERIOD = 60,     /* seconds per file with -w */
	BLOCK_MAX = 128,         /* instructions the length block may use */
};

#define PROGRAM "veltrane-cap"

static volatile sig_atomic_t stop_requested;

static void on_signal(int sig)
{
	(void)sig;
	stop_requested = 1;
}

/* One line on standard error, prefixed with the program's name. */
static void note(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void note(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	fputs(PROGRAM ": ", stderr);
	vfprintf(stderr, format, args);
	fputc('\n', stderr);
	va_end(args);
}

static void usage(void)
{
	fputs("usage: veltrane-cap -i interface [-f filter] [-B buffer_KiB] [-w dir [-G seconds]]\n"
	      "       veltrane-cap -r file.pcap [-f filter] [-w dir [-G seconds]]\n"
	      "       veltrane-cap -d [-f filter]\n",
	      stderr);
	exit(2);
}

/* ---- The length block ------------------------------------------------------------------------ */

/* Scratch slots, in this order. */
enum slot {
	M_RTLEN,     /* radiotap length */
	M_FC0,       /* Frame Control byte 0: type and subtype */
	M_FC1,       /* Frame Control byte 1: flags */
	M_HDR,       /* MAC header length */
	M_QOS0,      /* QoS Control byte 0 */
	M_LLC,       /* offset of the LLC/SNAP header */
	M_LLC_END,   /* end of the LLC/SNAP header */
	M_EAPOL_END, /* end of the EAPOL header */
	M_EAP_END,   /* end of the EAP type */
	SLOTS
};

enum label {
	L_EXTENSION,
	L_DATA,
	L_AFTER_QOS,
	L_KEEP_LLC,
	L_EAPOL,
	L_KEEP_EAPOL,
	L_EAP,
	L_KEEP_EAP,
	L_KEEP_ALL,
	L_KEEP_MAC,
	L_KEEP_MAC_CCMP,
	/* internal to the header length */
	L_FOUR_ADDRESSES,
	L_HEADER_KNOWN,
	LABELS,
	L_NEXT = -1 /* the instruction after the jump */
};

struct assembler {
	struct bpf_insn insn[BLOCK_MAX];
	int jt[BLOCK_MAX], jf[BLOCK_MAX]; /* labels, or L_NEXT */
	int always[BLOCK_MAX];            /* label of an unconditional jump, or L_NEXT */
	int at[LABELS];
	int n;
};

static void fail_internal(const char *what)
{
	note("internal error: %s", what);
	exit(1);
}

static void emit_jump(struct assembler *a, unsigned short code, unsigned k, int jt, int jf, int always)
{
	if (a->n == BLOCK_MAX)
		fail_internal("the length block is too long");
	a->insn[a->n] = (struct bpf_insn){.code = code, .jt = 0, .jf = 0, .k = k};
	a->jt[a->n] = jt;
	a->jf[a->n] = jf;
	a->always[a->n] = always;
	a->n++;
}

static void emit(struct assembler *a, unsigned short code, unsigned k)
{
	emit_jump(a, code, k, L_NEXT, L_NEXT, L_NEXT);
}

static void place(struct assembler *a, enum label label)
{
	a->at[label] = a->n;
}

static unsigned offset_to(const struct assembler *a, int from, int label)
{
	if (label == L_NEXT)
		return 0;
	if (a->at[label] < 0)
		fail_internal("a jump to a label that was never placed");
	return (unsigned)(a->at[label] - (from + 1));
}

/* Resolves the jumps; an offset outside 0 to 255 cannot be written. */
static void resolve(struct assembler *a)
{
	for (int i = 0; i < a->n; i++) {
		if (BPF_CLASS(a->insn[i].code) != BPF_JMP)
			continue;
		if (BPF_OP(a->insn[i].code) == BPF_JA) {
			a->insn[i].k = offset_to(a, i, a->always[i]);
			continue;
		}
		const unsigned jt = offset_to(a, i, a->jt[i]), jf = offset_to(a, i, a->jf[i]);
		if (jt > 255 || jf > 255)
			fail_internal("a jump in the length block is out of reach");
		a->insn[i].jt = (unsigned char)jt;
		a->insn[i].jf = (unsigned char)jf;
	}
}

#define LD_MEM(s) emit(a, BPF_LD | BPF_MEM, (s))
#define LDX_MEM(s) emit(a, BPF_LDX | BPF_MEM, (s))
#define ST(s) emit(a, BPF_ST, (s))
#define STX(s) emit(a, BPF_STX, (s))
#define ADD_K(k) emit(a, BPF_ALU | BPF_ADD | BPF_K, (k))
#define ADD_X() emit(a, BPF_ALU | BPF_ADD | BPF_X, 0)
#define TAX() emit(a, BPF_MISC | BPF_TAX, 0)
#define RET_A() emit(a, BPF_RET | BPF_A, 0)
#define JEQ(k, t, f) emit_jump(a, BPF_JMP | BPF_JEQ | BPF_K, (k), (t), (f), L_NEXT)
#define JSET(k, t, f) emit_jump(a, BPF_JMP | BPF_JSET | BPF_K, (k), (t), (f), L_NEXT)
#define JGE_X(t, f) emit_jump(a, BPF_JMP | BPF_JGE | BPF_X, 0, (t), (f), L_NEXT)
#define JA(l) emit_jump(a, BPF_JMP | BPF_JA, 0, L_NEXT, L_NEXT, (l))

/*
 * The number of bytes to keep of a radiotap + 802.11 frame; a read past the frame's end makes it
 * return 0. It reads only bytes it also keeps, so a frame it already cut keeps its length.
 */
static void build_length_block(struct assembler *a)
{
	memset(a, 0, sizeof *a);
	for (int i = 0; i < LABELS; i++)
		a->at[i] = -1;

	/* The kernel accepts loads only from slots written on every path. */
	emit(a, BPF_LD | BPF_IMM, 0);
	for (unsigned s = 0; s < SLOTS; s++)
		ST(s);

	/* Radiotap length, little-endian; Frame Control follows it. */
	emit(a, BPF_LD | BPF_B | BPF_ABS, 3);
	emit(a, BPF_ALU | BPF_LSH | BPF_K, 8);
	TAX();
	emit(a, BPF_LD | BPF_B | BPF_ABS, 2);
	emit(a, BPF_ALU | BPF_OR | BPF_X, 0);
	ST(M_RTLEN);
	TAX();
	emit(a, BPF_LD | BPF_B | BPF_IND, 0);
	ST(M_FC0);
	emit(a, BPF_LD | BPF_B | BPF_IND, 1);
	ST(M_FC1);

	/* Management (0x00) and control (0x04) whole, extension (0x0c) radiotap + 24, data on. */
	LD_MEM(M_FC0);
	emit(a, BPF_ALU | BPF_AND | BPF_K, 0x0c);
	JEQ(0x08, L_DATA, L_NEXT);
	JEQ(0x0c, L_EXTENSION, L_KEEP_ALL);

	place(a, L_EXTENSION);
	LD_MEM(M_RTLEN);
	ADD_K(24);
	RET_A();

	/* Data: 24 bytes of MAC header, 30 with both To DS and From DS. */
	place(a, L_DATA);
	LD_MEM(M_FC1);
	emit(a, BPF_ALU | BPF_AND | BPF_K, 0x03);
	JEQ(0x03, L_FOUR_ADDRESSES, L_NEXT);
	emit(a, BPF_LD | BPF_IMM, 24);
	JA(L_HEADER_KNOWN);
	place(a, L_FOUR_ADDRESSES);
	emit(a, BPF_LD | BPF_IMM, 30);
	place(a, L_HEADER_KNOWN);
	ST(M_HDR);

	/* QoS subtypes: QoS Control follows the header (+2), HT Control when Order is set (+4). */
	LD_MEM(M_FC0);
	JSET(0x80, L_NEXT, L_AFTER_QOS);
	LD_MEM(M_RTLEN);
	LDX_MEM(M_HDR);
	ADD_X();
	TAX();
	emit(a, BPF_LD | BPF_B | BPF_IND, 0);
	ST(M_QOS0);
	LD_MEM(M_HDR);
	ADD_K(2);
	ST(M_HDR);
	LD_MEM(M_FC1);
	JSET(0x80, L_NEXT, L_AFTER_QOS);
	LD_MEM(M_HDR);
	ADD_K(4);
	ST(M_HDR);

	place(a, L_AFTER_QOS);
	LD_MEM(M_FC0);
	JSET(0x40, L_KEEP_MAC, L_NEXT); /* Null and QoS Null */
	LD_MEM(M_FC1);
	JSET(0x40, L_KEEP_MAC_CCMP, L_NEXT); /* protected */
	LD_MEM(M_QOS0);
	JSET(0x80, L_KEEP_MAC, L_NEXT); /* A-MSDU present */

	/* LLC/SNAP: 8 bytes after the MAC header; a shorter frame is kept to that end, i.e. whole. */
	LD_MEM(M_RTLEN);
	LDX_MEM(M_HDR);
	ADD_X();
	ST(M_LLC);
	ADD_K(8);
	ST(M_LLC_END);
	TAX();
	emit(a, BPF_LD | BPF_W | BPF_LEN, 0);
	JGE_X(L_NEXT, L_KEEP_LLC);
	LDX_MEM(M_LLC);
	emit(a, BPF_LD | BPF_H | BPF_IND, 6);
	JEQ(0x888e, L_EAPOL, L_KEEP_LLC);

	place(a, L_KEEP_LLC);
	LD_MEM(M_LLC_END);
	RET_A();

	/* EAPOL: version, type, length; EAPOL-Key whole, EAP packets on, the rest to the header's end. */
	place(a, L_EAPOL);
	LD_MEM(M_LLC_END);
	ADD_K(4);
	ST(M_EAPOL_END);
	TAX();
	emit(a, BPF_LD | BPF_W | BPF_LEN, 0);
	JGE_X(L_NEXT, L_KEEP_EAPOL);
	LDX_MEM(M_LLC_END);
	emit(a, BPF_LD | BPF_B | BPF_IND, 1);
	JEQ(3, L_KEEP_ALL, L_NEXT);
	JEQ(0, L_EAP, L_KEEP_EAPOL);

	place(a, L_KEEP_EAPOL);
	LD_MEM(M_EAPOL_END);
	RET_A();

	/* EAP: code, identifier, length, type; a Response Identity whole, the rest to the type. */
	place(a, L_EAP);
	LD_MEM(M_EAPOL_END);
	ADD_K(5);
	ST(M_EAP_END);
	TAX();
	emit(a, BPF_LD | BPF_W | BPF_LEN, 0);
	JGE_X(L_NEXT, L_KEEP_EAP);
	LDX_MEM(M_EAPOL_END);
	emit(a, BPF_LD | BPF_B | BPF_IND, 0);
	JEQ(2, L_NEXT, L_KEEP_EAP);
	emit(a, BPF_LD | BPF_B | BPF_IND, 4);
	JEQ(1, L_KEEP_ALL, L_KEEP_EAP);

	place(a, L_KEEP_EAP);
	LD_MEM(M_EAP_END);
	RET_A();

	place(a, L_KEEP_ALL);
	emit(a, BPF_RET | BPF_K, KEEP_ALL);

	place(a, L_KEEP_MAC);
	LD_MEM(M_RTLEN);
	LDX_MEM(M_HDR);
	ADD_X();
	RET_A();

	place(a, L_KEEP_MAC_CCMP);
	LD_MEM(M_RTLEN);
	LDX_MEM(M_HDR);
	ADD_X();
	ADD_K(8); /* the CCMP/GCMP header */
	RET_A();

	resolve(a);
}

/*
 * The compiled filter followed by the length block: every return of a constant other than 0
 * becomes a jump to the block, so an accepted frame is kept to the block's length. Exits 1 when
 * the result would not fit the kernel or the filter returns a register.
 */
static struct bpf_program combine(const struct bpf_program *filter, const struct assembler *block)
{
	const unsigned total = filter->bf_len + (unsigned)block->n;
	if (total > MAX_INSNS) {
		note("filter: %u instructions, the kernel takes %d", total, MAX_INSNS);
		exit(1);
	}
	struct bpf_insn *insns = calloc(total, sizeof *insns);
	if (insns == NULL) {
		note("filter: out of memory");
		exit(1);
	}
	for (unsigned i = 0; i < filter->bf_len; i++) {
		struct bpf_insn in = filter->bf_insns[i];
		if (BPF_CLASS(in.code) == BPF_RET) {
			if (BPF_RVAL(in.code) != BPF_K) {
				note("filter: compiled program returns a register");
				exit(1);
			}
			if (in.k != 0)
				in = (struct bpf_insn){.code = BPF_JMP | BPF_JA, .k = filter->bf_len - (i + 1)};
		}
		insns[i] = in;
	}
	memcpy(insns + filter->bf_len, block->insn, (size_t)block->n * sizeof *insns);
	return (struct bpf_program){.bf_len = total, .bf_insns = insns};
}

/* ---- Radiotap Flags -------------------------------------------------------------------------- */

static uint32_t le32(const unsigned char *p)
{
	return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/*
 * The radiotap Flags byte, or -1 when the header has none or cannot be read: extended presence
 * words are skipped, and TSFT, when present, sits before Flags at an 8-byte alignment.
 */
static int radiotap_flags(const unsigned char *data, unsigned caplen)
{
	if (caplen < 8 || data[0] != 0)
		return -1;
	const unsigned length = data[2] | (unsigned)data[3] << 8;
	if (length > caplen)
		return -1;
	const uint32_t first = le32(data + 4);
	if (!(first & 0x02))
		return -1;
	unsigned offset = 4;
	for (uint32_t word = first; word & 0x80000000u;) {
		offset += 4;
		if (offset + 4 > length)
			return -1;
		word = le32(data + offset);
	}
	offset += 4;
	if (first & 0x01)
		offset = ((offset + 7) & ~7u) + 8;
	if (offset >= length)
		return -1;
	return data[offset];
}

/* ---- The capture ----------------------------------------------------------------------------- */

struct capture {
	pcap_t *handle;
	struct bpf_program block; /* the length block alone */
	int live;
	const char *source;       /* interface name or file name */
	unsigned ifindex;
	FILE *out;                /* standard output or the open file */
	int out_errno;            /* first write failure on `out`, 0 while none */
	long long written, utrunc, bad;
	int batch_wrote;
	/* with -w */
	const char *dir;
	int dir_fd;
	const char *prefix;
	long long period_ns;
	char path[PATH_MAX];      /* the open file's final path */
	char part[PATH_MAX];      /* that path followed by ".part", its name while open */
	long long file_start_ns;  /* time of day */
	long long file_start_mono; /* the same moment on the monotonic clock: rotation ignores steps */
	long long file_frames;
	long long kept_bytes;     /* the file's length at its last successful flush, a record's end */
	long long kept_frames;    /* the frames within those bytes */
	int file_open;
	int failed;
};

static long long realtime_ns(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_REALTIME, &ts);
	return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static long long monotonic_ns(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/* Seconds since 1970 with three decimals. */
static void format_time(char *text, size_t size, long long ns)
{
	snprintf(text, size, "%lld.%03lld", ns / 1000000000LL, ns / 1000000LL % 1000);
}

static void note_write_failure(struct capture *c)
{
	if (c->out_errno == 0)
		c->out_errno = errno ? errno : EIO;
}

static void write_header(struct capture *c)
{
	/* In host byte order, as libpcap writes it: the nanosecond magic tells readers the order. */
	const uint32_t magic = 0xa1b23c4du;
	const uint16_t major = 2, minor = 4;
	const uint32_t rest[4] = {0, 0, KEEP_ALL, DLT_IEEE802_11_RADIO}; /* zone, sigfigs, snaplen, link */
	unsigned char bytes[24];
	memcpy(bytes, &magic, 4);
	memcpy(bytes + 4, &major, 2);
	memcpy(bytes + 6, &minor, 2);
	memcpy(bytes + 8, rest, 16);
	if (fwrite(bytes, 1, sizeof bytes, c->out) != sizeof bytes)
		note_write_failure(c);
}

static void write_record(struct capture *c, long long ns, unsigned caplen, unsigned len,
			 const unsigned char *data)
{
	const uint32_t record[4] = {(uint32_t)(ns / 1000000000LL), (uint32_t)(ns % 1000000000LL), caplen, len};
	if (fwrite(record, 1, sizeof record, c->out) != sizeof record || fwrite(data, 1, caplen, c->out) != caplen)
		note_write_failure(c);
}

/* The name of a file starting at `ns`: prefix-<seconds><milliseconds>.pcap. */
static void file_path(struct capture *c, long long ns)
{
	const int n = snprintf(c->part, sizeof c->part, "%s/%s-%lld%03lld.pcap.part", c->dir, c->prefix,
			       ns / 1000000000LL, ns / 1000000LL % 1000);
	if (n < 0 || (size_t)n >= sizeof c->part) {
		note("-w: the directory's path is too long");
		exit(1);
	}
	const size_t length = (size_t)n - strlen(".part");
	memcpy(c->path, c->part, length);
	c->path[length] = '\0';
}

/* Opens the next file, named by `ns`; its header is flushed at once. A file whose header could not
 * be written is removed: it holds nothing a reader could open. */
static int open_file(struct capture *c, long long ns)
{
	file_path(c, ns);
	const char *part = c->part;
	c->out = fopen(part, "w");
	if (c->out == NULL) {
		note("%s: %s", part, strerror(errno));
		c->failed = 1;
		return -1;
	}
	c->out_errno = 0;
	c->file_start_ns = ns;
	c->file_start_mono = monotonic_ns();
	c->file_frames = 0;
	c->kept_bytes = 0;
	c->kept_frames = 0;
	write_header(c);
	if (fflush(c->out) != 0)
		note_write_failure(c);
	if (c->out_errno) {
		note("%s: %s", part, strerror(c->out_errno));
		fclose(c->out);
		c->out = NULL;
		c->out_errno = 0;
		unlink(part);
		c->failed = 1;
		return -1;
	}
	c->file_open = 1;
	c->kept_bytes = 24;
	return 0;
}

/* Flushes the open file; what it holds then is kept should a later write fail. */
static void sync_file(struct capture *c)
{
	if (c->out_errno)
		return;
	if (fflush(c->out) != 0 || fsync(fileno(c->out)) != 0) {
		note_write_failure(c);
		return;
	}
	const long position = ftell(c->out);
	if (position >= 0) {
		c->kept_bytes = position;
		c->kept_frames = c->file_frames;
	}
}

/* Whether the open file is due to close: live on the monotonic clock, so that a step of the time
 * of day neither holds a file open nor cuts it short; from a file by the frames' own times. */
static int file_due(const struct capture *c, long long ns)
{
	if (c->live)
		return monotonic_ns() - c->file_start_mono >= c->period_ns;
	return ns >= c->file_start_ns + c->period_ns;
}

/*
 * Closes the open file: a file without frames is removed, one with frames gets its final name,
 * the directory is synced so the rename survives a power cut, and its file line is written.
 */
static int close_file(struct capture *c)
{
	const char *part = c->part;
	sync_file(c);
	int status = 0;
	if (c->out_errno) {
		note("%s: %s", part, strerror(c->out_errno));
		status = -1;
		/* A failed write may have left part of a record: the file keeps what its last good
		 * flush holds, whole records only, or goes. */
		if (c->kept_frames > 0 && ftruncate(fileno(c->out), (off_t)c->kept_bytes) == 0 &&
		    fsync(fileno(c->out)) == 0)
			c->file_frames = c->kept_frames;
		else
			c->file_frames = 0;
	}
	if (fclose(c->out) != 0 && status == 0) {
		note("%s: %s", part, strerror(errno));
		status = -1;
		c->file_frames = 0;
	}
	c->out = NULL;
	c->out_errno = 0;
	c->file_open = 0;
	if (c->file_frames == 0) {
		unlink(part);
	} else if (rename(part, c->path) != 0) {
		note("%s: %s", part, strerror(errno));
		status = -1;
	} else {
		if (fsync(c->dir_fd) != 0)
			note("%s: %s", c->dir, strerror(errno));
		char ts[32];
		format_time(ts, sizeof ts, realtime_ns());
		fprintf(stderr, "file name=%s frames=%lld ts=%s\n", strrchr(c->path, '/') + 1, c->file_frames, ts);
	}
	if (status != 0)
		c->failed = 1;
	return status;
}

static void on_frame(unsigned char *user, const struct pcap_pkthdr *header, const unsigned char *data)
{
	struct capture *c = (struct capture *)user;
	unsigned keep = bpf_filter(c->block.bf_insns, data, header->len, header->caplen);
	const int flags = radiotap_flags(data, header->caplen);
	if (flags >= 0 && (flags & 0x40)) {
		/* A bit error may sit in the very Frame Control bytes the block read, so a data frame
		 * could pass as management. A frame already capped so (its captured bytes end before
		 * the frame) stays as it is when read again, even where the block now reads past them. */
		const unsigned capped = (data[2] | (unsigned)data[3] << 8) + 24;
		if (keep > capped || (keep == 0 && header->caplen < header->len))
			keep = capped;
	}
	if (keep == 0) {
		c->bad++;
		return;
	}
	const long long ns = (long long)header->ts.tv_sec * 1000000000LL + header->ts.tv_usec;
	if (c->dir != NULL) {
		if (c->file_open && file_due(c, ns) && close_file(c) != 0) {
			pcap_breakloop(c->handle);
			return;
		}
		if (!c->file_open && open_file(c, ns) != 0) {
			pcap_breakloop(c->handle);
			return;
		}
	}
	unsigned caplen = header->caplen;
	if (caplen > keep) {
		caplen = keep;
		c->utrunc++;
	}
	write_record(c, ns, caplen, header->len, data);
	c->batch_wrote = 1;
	if (c->out_errno) {
		pcap_breakloop(c->handle);
		return;
	}
	/* Counted once written: a record a failed write cut counts nowhere. */
	c->written++;
	if (c->dir != NULL)
		c->file_frames++;
}

/* The interface's receive counter, or -1. */
static long long interface_received(const char *iface)
{
	char path[PATH_MAX];
	snprintf(path, sizeof path, "/sys/class/net/%s/statistics/rx_packets", iface);
	FILE *f = fopen(path, "r");
	if (f == NULL)
		return -1;
	long long value = -1;
	if (fscanf(f, "%lld", &value) != 1)
		value = -1;
	fclose(f);
	return value;
}

static void status_line(struct capture *c, const char *word)
{
	char ts[32];
	format_time(ts, sizeof ts, realtime_ns());
	char counters[160] = "";
	struct pcap_stat stats;
	if (c->live && pcap_stats(c->handle, &stats) == 0)
		snprintf(counters, sizeof counters, " recv=%u drop=%u ifdrop=%u", stats.ps_recv, stats.ps_drop,
			 stats.ps_ifdrop);
	if (c->live) {
		const long long rx = interface_received(c->source);
		if (rx >= 0)
			snprintf(counters + strlen(counters), sizeof counters - strlen(counters), " ifrx=%lld", rx);
	}
	fprintf(stderr, "%s ts=%s%s written=%lld utrunc=%lld bad=%lld\n", word, ts, counters, c->written,
		c->utrunc, c->bad);
}

/* Mbit/s of the USB device behind the interface, 0 when unknown. */
static long usb_speed(const char *iface)
{
	char link[PATH_MAX], resolved[PATH_MAX];
	snprintf(link, sizeof link, "/sys/class/net/%s/device", iface);
	if (realpath(link, resolved) == NULL)
		return 0;
	for (;;) {
		char file[PATH_MAX + 16];
		snprintf(file, sizeof file, "%s/busnum", resolved);
		if (access(file, F_OK) == 0) {
			snprintf(file, sizeof file, "%s/speed", resolved);
			FILE *f = fopen(file, "r");
			long speed = 0;
			if (f != NULL) {
				if (fscanf(f, "%ld", &speed) != 1)
					speed = 0;
				fclose(f);
			}
			return speed;
		}
		char *slash = strrchr(resolved, '/');
		if (slash == NULL || slash == resolved)
			return 0;
		*slash = '\0';
	}
}

/* "yes" when the kernel runs a filter of `count` instructions on the socket. */
static const char *kernel_filter(pcap_t *handle, unsigned count)
{
#ifdef SO_GET_FILTER
	socklen_t length = 0;
	/* A zero length makes the kernel report the instruction count alone. */
	if (getsockopt(pcap_fileno(handle), SOL_SOCKET, SO_GET_FILTER, NULL, &length) != 0)
		return "unknown";
	return length == count ? "yes" : "no";
#else
	(void)handle;
	(void)count;
	return "unknown";
#endif
}

/* A whole decimal number with nothing after it, within bounds; -1 otherwise. */
static long parse_number(const char *text, long low, long high)
{
	if (*text == '\0')
		return -1;
	long value = 0;
	for (const char *p = text; *p; p++) {
		if (*p < '0' || *p > '9')
			return -1;
		value = value * 10 + (*p - '0');
		if (value > high)
			return -1;
	}
	return value < low ? -1 : value;
}

static pcap_t *open_live(const char *iface, long buffer_kib)
{
	char error[PCAP_ERRBUF_SIZE];
	pcap_t *handle = pcap_create(iface, error);
	if (handle == NULL) {
		note("%s: %s", iface, error);
		exit(1);
	}
	/* No monitor-mode request (the radio command made the interface) and no immediate mode: it
	 * would select the older ring whose slots are sized for the full snapshot length, while the
	 * block ring packs the cut frames and hands a block over at least every RETIRE_MS. */
	pcap_set_snaplen(handle, KEEP_ALL);
	pcap_set_timeout(handle, RETIRE_MS);
	pcap_set_buffer_size(handle, (int)(buffer_kib * 1024));
	pcap_set_tstamp_precision(handle, PCAP_TSTAMP_PRECISION_NANO);
	const int status = pcap_activate(handle);
	if (status < 0) {
		note("%s: %s", iface, status == PCAP_ERROR ? pcap_geterr(handle) : pcap_statustostr(status));
		exit(1);
	}
	if (status > 0)
		note("%s: %s", iface, status == PCAP_WARNING ? pcap_geterr(handle) : pcap_statustostr(status));
	if (pcap_datalink(handle) != DLT_IEEE802_11_RADIO && pcap_set_datalink(handle, DLT_IEEE802_11_RADIO) != 0) {
		note("%s: no radiotap link type; is it a monitor interface?", iface);
		exit(1);
	}
	return handle;
}

static pcap_t *open_file_input(const char *file)
{
	char error[PCAP_ERRBUF_SIZE];
	pcap_t *handle = pcap_open_offline_with_tstamp_precision(file, PCAP_TSTAMP_PRECISION_NANO, error);
	if (handle == NULL) {
		note("%s: %s", file, error);
		exit(1);
	}
	if (pcap_datalink(handle) != DLT_IEEE802_11_RADIO) {
		note("%s: link type is not radiotap", file);
		exit(1);
	}
	return handle;
}

/* Flushes standard output after a batch; a failure is kept in out_errno. */
static void flush_output(struct capture *c)
{
	if (c->dir == NULL && fflush(c->out) != 0)
		note_write_failure(c);
}

/*
 * The end of writing: a failed write to standard output whose reader is gone (EPIPE) is the
 * ordinary end of an attached session; any other write failure is an error.
 */
static int output_status(struct capture *c)
{
	if (c->out_errno == 0)
		return 0;
	if (c->dir == NULL && c->out_errno == EPIPE)
		return 0;
	note("writing pcap: %s", strerror(c->out_errno));
	return 1;
}

static void per_second(struct capture *c)
{
	status_line(c, "stats");
	if (if_nametoindex(c->source) != c->ifindex) {
		note("%s: the interface is gone", c->source);
		c->failed = 1;
		return;
	}
	if (c->dir == NULL)
		return;
	if (c->file_open && c->file_frames > 0 && file_due(c, 0)) {
		if (close_file(c) != 0 || open_file(c, realtime_ns()) != 0) {
			c->failed = 1;
			return;
		}
	}
	if (c->file_open) {
		sync_file(c);
		if (c->out_errno) {
			note("%s: %s", c->part, strerror(c->out_errno));
			c->failed = 1;
		}
	}
}

/* 0 after a signal or a departed reader, 1 on an error. */
static int live_loop(struct capture *c)
{
	char error[PCAP_ERRBUF_SIZE];
	if (pcap_setnonblock(c->handle, 1, error) != 0) {
		note("%s: %s", c->source, error);
		return 1;
	}
	const int fd = pcap_get_selectable_fd(c->handle);
	if (fd < 0) {
		note("no selectable file descriptor");
		return 1;
	}
	const int to_stdout = c->dir == NULL;
	long long next_tick = monotonic_ns() + 1000000000LL;
	while (!stop_requested) {
		/* Standard output is watched for errors only: over a shared ssh master connection the
		 * reader of standard output goes when the channel closes while standard error stays. */
		struct pollfd fds[2] = {{.fd = fd, .events = POLLIN}, {.fd = STDOUT_FILENO, .events = 0}};
		long long wait_ns = next_tick - monotonic_ns();
		if (wait_ns < 0)
			wait_ns = 0;
		const int ready = poll(fds, to_stdout ? 2 : 1, (int)(wait_ns / 1000000LL) + 1);
		if (ready < 0) {
			if (errno == EINTR)
				continue;
			note("poll: %s", strerror(errno));
			return 1;
		}
		if (to_stdout && (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)))
			return 0;
		const long long now = monotonic_ns();
		if (now >= next_tick) {
			per_second(c);
			if (c->failed)
				return 1;
			next_tick += 1000000000LL;
			if (next_tick <= now)
				next_tick = now + 1000000000LL;
		}
		if (fds[0].revents == 0)
			continue;
		c->batch_wrote = 0;
		const int count = pcap_dispatch(c->handle, -1, on_frame, (unsigned char *)c);
		if (c->failed)
			return 1;
		if (count == PCAP_ERROR) {
			if (if_nametoindex(c->source) != c->ifindex)
				note("%s: the interface is gone", c->source);
			else
				note("%s: %s", c->source, pcap_geterr(c->handle));
			return 1;
		}
		if (c->batch_wrote)
			flush_output(c);
		if (c->out_errno)
			return output_status(c);
	}
	return 0;
}

static int file_loop(struct capture *c)
{
	for (;;) {
		c->batch_wrote = 0;
		const int count = pcap_dispatch(c->handle, 4096, on_frame, (unsigned char *)c);
		if (c->failed)
			return 1;
		if (c->out_errno)
			return output_status(c);
		if (count == PCAP_ERROR) {
			note("%s: %s", c->source, pcap_geterr(c->handle));
			return 1;
		}
		if (c->batch_wrote)
			flush_output(c);
		if (count == 0 || stop_requested)
			return output_status(c);
	}
}

/* What the capture holds of libpcap's, given back on every way out once the filters are built, so
 * that a capture that gives up early leaves no allocation behind either. */
static void release(struct capture *c, struct bpf_program *compiled, struct bpf_program *combined)
{
	pcap_close(c->handle);
	pcap_freecode(compiled);
	free(combined->bf_insns);
}

int main(int argc, char **argv)
{
	const char *iface = NULL, *file = NULL, *filter = "", *dir = NULL;
	int dump = 0;
	long buffer_kib = DEFAULT_BUF_KIB, period = DEFAULT_PERIOD;
	int option;
	while ((option = getopt(argc, argv, "+i:r:df:B:w:G:")) != -1) {
		switch (option) {
		case 'i':
			iface = optarg;
			break;
		case 'r':
			file = optarg;
			break;
		case 'd':
			dump = 1;
			break;
		case 'f':
			filter = optarg;
			break;
		case 'B':
			buffer_kib = parse_number(optarg, 1, 1048576);
			if (buffer_kib < 0) {
				fputs("-B: buffer size in KiB, 1 to 1048576\n", stderr);
				return 2;
			}
			break;
		case 'w':
			dir = optarg;
			break;
		case 'G':
			period = parse_number(optarg, 1, 3600);
			if (period < 0) {
				fputs("-G: seconds per file, 1 to 3600\n", stderr);
				return 2;
			}
			break;
		default:
			usage();
		}
	}
	if (optind < argc || (iface != NULL) + (file != NULL) + dump != 1 || (dump && dir != NULL))
		usage();
	if (!dump && dir == NULL && isatty(STDOUT_FILENO)) {
		fputs("stdout is a terminal; pipe it to tshark or a file\n", stderr);
		return 2;
	}
	struct stat info;
	if (dir != NULL && (stat(dir, &info) != 0 || !S_ISDIR(info.st_mode))) {
		note("-w: %s is not a directory", dir);
		return 1;
	}

	struct sigaction action = {.sa_handler = on_signal};
	sigemptyset(&action.sa_mask);
	sigaction(SIGINT, &action, NULL);
	sigaction(SIGTERM, &action, NULL);
	sigaction(SIGHUP, &action, NULL);
	signal(SIGPIPE, SIG_IGN);

	struct capture c = {.dir = dir, .dir_fd = -1, .period_ns = period * 1000000000LL};
	if (iface != NULL) {
		c.handle = open_live(iface, buffer_kib);
		c.live = 1;
		c.source = iface;
		c.prefix = iface;
		c.ifindex = if_nametoindex(iface);
	} else if (file != NULL) {
		c.handle = open_file_input(file);
		c.source = file;
		c.prefix = "file";
	} else {
		c.handle = pcap_open_dead_with_tstamp_precision(DLT_IEEE802_11_RADIO, KEEP_ALL,
								PCAP_TSTAMP_PRECISION_NANO);
	}

	struct bpf_program compiled;
	if (pcap_compile(c.handle, &compiled, filter, 1, PCAP_NETMASK_UNKNOWN) != 0) {
		note("filter: %s", pcap_geterr(c.handle));
		pcap_close(c.handle);
		return 1;
	}
	struct assembler block;
	build_length_block(&block);
	c.block = (struct bpf_program){.bf_len = (unsigned)block.n, .bf_insns = block.insn};
	struct bpf_program combined = combine(&compiled, &block);
	if (dump) {
		bpf_dump(&combined, 1);
		const int status = fflush(stdout) == 0 ? 0 : 1;
		pcap_freecode(&compiled);
		free(combined.bf_insns);
		pcap_close(c.handle);
		return status;
	}

	/* Offline, libpcap's own pass would silently drop the frames whose headers the block cannot
	 * read; filtering by address alone lets them reach the block and be counted. */
	if (pcap_setfilter(c.handle, c.live ? &combined : &compiled) != 0) {
		note("filter: %s", pcap_geterr(c.handle));
		release(&c, &compiled, &combined);
		return 1;
	}
	const char *in_kernel = c.live ? kernel_filter(c.handle, combined.bf_len) : "n/a";

	if (dir != NULL) {
		c.dir_fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		if (c.dir_fd < 0) {
			note("-w: %s: %s", dir, strerror(errno));
			release(&c, &compiled, &combined);
			return 1;
		}
		/* Live, the first file opens at once so the recorder sees the capture running. */
		if (c.live && open_file(&c, realtime_ns()) != 0) {
			release(&c, &compiled, &combined);
			return 1;
		}
	} else {
		/* Standard output is a fully buffered pipe: without this flush, a filter that never keeps
		 * a frame would end without a header. */
		static char buffer[1 << 16];
		setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
		c.out = stdout;
		write_header(&c);
		flush_output(&c);
	}

	if (c.live) {
		const long speed = usb_speed(iface);
		if (speed > 0)
			fprintf(stderr, "start iface=%s insns=%u kernel_filter=%s usb=%ld\n", iface, combined.bf_len,
				in_kernel, speed);
		else
			fprintf(stderr, "start iface=%s insns=%u kernel_filter=%s\n", iface, combined.bf_len, in_kernel);
	} else {
		fprintf(stderr, "start file=%s insns=%u kernel_filter=%s\n", file, combined.bf_len, in_kernel);
	}

	int status = c.out_errno ? output_status(&c) : (c.live ? live_loop(&c) : file_loop(&c));

	if (c.file_open && close_file(&c) != 0)
		status = 1;
	if (dir == NULL && c.out_errno == 0) {
		flush_output(&c);
		if (c.out_errno && output_status(&c) != 0)
			status = 1;
	}
	status_line(&c, "end");
	release(&c, &compiled, &combined);
	return status;
}
