-- The embedded HIS: the tables and columns the display and the login rely on, with the indexes
-- a HIS keeps for their statements, Oracle's DUAL, and the accounts of the embedded server.
-- Dates are text YYYYMMDD, times text HH24:MI:SS; room and staff numbers are numbers.

PRAGMA application_id = 1414678856;  -- 'TRIH': marks the file as an embedded HIS
PRAGMA user_version = 1;

CREATE TABLE HIS_ACCOUNT (            -- accounts of the embedded server
  USER_NAME  TEXT PRIMARY KEY,        -- upper-case, as Oracle keeps unquoted names
  SALT       BLOB NOT NULL,
  ITERATIONS INTEGER NOT NULL,
  HASH       BLOB NOT NULL            -- PBKDF2-HMAC-SHA256 of the UTF-8 password
);

CREATE TABLE DUAL (DUMMY TEXT);
INSERT INTO DUAL VALUES ('X');

CREATE TABLE BM_CKBM00 (              -- rooms
  CKBH00 INTEGER PRIMARY KEY,         -- room number
  CKMC00 TEXT,                        -- room name
  FLAG00 TEXT,                        -- '4' consulting room
  ZT0000 TEXT                         -- '0' in service, '2' ignored
);

CREATE TABLE XT_XTCS00 (              -- system parameters
  NAME00 TEXT PRIMARY KEY,
  VALUE0 TEXT
);

CREATE TABLE SF_YSGHHB (              -- doctors' duty schedule
  GHYSBH INTEGER,                     -- doctor's staff number
  GHMZSJ TEXT,                        -- date YYYYMMDD
  GHQSSJ TEXT,                        -- start time HH24:MI:SS
  GHJSSJ TEXT,                        -- end time
  GHHZCK INTEGER,                     -- room number
  XSPXS0 TEXT                         -- shown when NULL or '1'
);
CREATE INDEX SF_YSGHHB_DAY_ROOM ON SF_YSGHHB (GHMZSJ, GHHZCK);

CREATE TABLE BM_YGBM00 (              -- staff
  YGBH00 INTEGER PRIMARY KEY,         -- staff number
  XKH000 TEXT,                        -- staff code: card, photo file name
  ZWXM00 TEXT,                        -- name
  YSLB00 TEXT,                        -- doctor category
  CZBZ00 TEXT,                        -- '1' active
  YHKL00 TEXT,                        -- password digest
  DLMM00 TEXT                         -- legacy password
);
CREATE INDEX BM_YGBM00_CARD ON BM_YGBM00 (upper(XKH000));

CREATE TABLE BM_YSLB00 (              -- doctor categories
  YSLB00 TEXT PRIMARY KEY,
  YSLBMC TEXT                         -- title
);

CREATE TABLE SF_HZBR00 (              -- patient queue
  BRID00 TEXT,                        -- patient
  GHYS00 INTEGER,                     -- doctor's staff number
  JZZS00 INTEGER,                     -- room number
  HZQSRQ TEXT,                        -- date YYYYMMDD
  HZQSSJ TEXT,                        -- time HH24:MI:SS
  HZZT00 TEXT,                        -- '4' called in, '0' waiting, '1' in consultation
  HZLB00 TEXT,                        -- '2': HZXHMC shown as stored
  HZXHMC TEXT,                        -- queue number text
  DLXH00 INTEGER                      -- queue order
);
CREATE INDEX SF_HZBR00_DAY_DOCTOR_ROOM ON SF_HZBR00 (HZQSRQ, GHYS00, JZZS00);

CREATE TABLE BM_BRXXB0 (              -- patients
  BRID00 TEXT PRIMARY KEY,
  BRXM00 TEXT                         -- name
);

CREATE TABLE XT_XTLJ00 (              -- connection log
  IP0000  TEXT,
  XTDM00  TEXT,
  PROGRAM TEXT,
  SID000  INTEGER,
  serial  INTEGER,
  LJRQ00  TEXT,                       -- date YYYYMMDD
  LJSJ00  TEXT,                       -- time HH24:MI:SS
  BZ0000  TEXT
);
CREATE INDEX XT_XTLJ00_DATE ON XT_XTLJ00 (LJRQ00);

CREATE TABLE XT_DBMS00 (              -- database accounts
  SJKYH0 TEXT,                        -- account user
  SJKMM0 TEXT,                        -- legacy stored credential
  SJKKL0 TEXT,                        -- stored credential
  SYZT00 TEXT                         -- '1' in use
);

CREATE TABLE XT_YYXT00 (              -- application systems
  XTDM00 TEXT PRIMARY KEY,            -- system code
  DLFS00 TEXT,                        -- login mode
  MMXSF0 TEXT                         -- password format flag
);

CREATE TABLE IC_YHXX00 (              -- card users
  YGBH00 INTEGER,
  ICKMM0 TEXT,                        -- card password
  ZT0000 TEXT                         -- '1' active
);
CREATE INDEX IC_YHXX00_STAFF ON IC_YHXX00 (YGBH00);
