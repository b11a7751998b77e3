#!/usr/bin/perl
# Checks that a Debian copyright file is in the machine-readable format
# (copyright-format 1.0): deb822 paragraphs that dpkg's own parser reads, a
# header naming the format, Files paragraphs each with Copyright and License,
# one of them for every file (Files: *), and the full text of every license
# they name. lintian checks this only in source packages, not in a .deb.
# Prints what is wrong, one line each; exits 1 if anything is.
# Usage: check_dep5.pl COPYRIGHT_FILE
use strict;
use warnings;
use Dpkg::Control::HashCore;
my $file = shift;
open(my $fh, '<:encoding(UTF-8)', $file) or die "cannot read $file: $!\n";
my @paragraphs;
while (1) {
    my $p = Dpkg::Control::HashCore->new(allow_duplicate => 0);
    last unless $p->parse($fh, $file);
    push @paragraphs, $p;
}
my @errors;
my $header = shift @paragraphs;
push @errors, 'the header names the format 1.0'
    unless $header && ($header->{Format} // '') =~ m{^https?://www\.debian\.org/doc/packaging-manuals/copyright-format/1\.0/?$};
my %licensed; my %defined; my $catch_all = 0;
for my $p (@paragraphs) {
    if (defined $p->{Files}) {
        $catch_all ||= $p->{Files} =~ /^\s*\*\s*$/;
        push @errors, "Files: $p->{Files} has a Copyright" unless ($p->{Copyright} // '') =~ /\S/;
        my ($short, $text) = split /\n/, ($p->{License} // ''), 2;
        push @errors, "Files: $p->{Files} names a License" unless ($short // '') =~ /\S/;
        $licensed{$short} = 1 if $short;
        $defined{$short} = 1 if $short && ($text // '') =~ /\S/;
    } elsif (defined $p->{License}) {
        my ($short, $text) = split /\n/, $p->{License}, 2;
        $defined{$short} = 1 if ($text // '') =~ /\S/;
    } else {
        push @errors, 'a paragraph is neither Files nor License';
    }
}
push @errors, 'a Files: * paragraph covers everything' unless $catch_all;
for (sort keys %licensed) { push @errors, "license $_ has its text" unless $defined{$_}; }
print "$_\n" for @errors;
exit(@errors ? 1 : 0);
