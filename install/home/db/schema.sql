-- The case table of the sample installation, for SQLite (the embedded
-- default) and PostgreSQL alike. Rows are numbered by id_num, which an add
-- draws as the table's maximum plus one in its insert statement; the unique
-- index makes the database itself refuse a second row with the same number,
-- and an add that lost that race draws again. The date columns are time
-- stamps: both database roads read them back as month/day/year, the form in
-- which a modify writes them again. The indexes serve the lookups of every
-- request (a case by its number, a month of the calendar, a user's or a
-- staff member's cases, the cases of a status), so that they cost the same
-- on a table of any size; postgres.sql adds PostgreSQL's word-search
-- indexes.
create table cases (
  id_num integer,
  case_num varchar(40),
  status varchar(40),
  category varchar(40),
  priority varchar(40),
  submitted_by varchar(80),
  sub_e_mail varchar(128),
  assigned_to varchar(128),
  sa_e_mail varchar(128),
  title varchar(255),
  problem text,
  resolution text,
  date_open timestamp,
  date_first_sent_by_user timestamp,
  date_assigned timestamp,
  time_assigned varchar(16),
  date_closed timestamp
);
create unique index if not exists cases_id_num on cases (id_num);
create unique index if not exists cases_case_num on cases (case_num);
create index if not exists cases_date_open on cases (date_open);
create index if not exists cases_submitted_by on cases (submitted_by);
create index if not exists cases_status on cases (status);
create index if not exists cases_assigned_to on cases (assigned_to);
