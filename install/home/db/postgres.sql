-- PostgreSQL's own indexes of the case table, beside those of schema.sql:
-- trigram indexes (the pg_trgm extension, which Debian's PostgreSQL server
-- ships) on the text fields a word search reads, so that a search for a
-- part of a word, in any case, reads the cases that hold it and not the
-- whole table. Every statement may run again on a database that has them.
create extension if not exists pg_trgm;
create index if not exists cases_title_trgm on cases using gin (title gin_trgm_ops);
create index if not exists cases_problem_trgm on cases using gin (problem gin_trgm_ops);
create index if not exists cases_resolution_trgm on cases using gin (resolution gin_trgm_ops);
