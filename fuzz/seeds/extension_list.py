#!/usr/bin/env python3
# Seeds: extension lists as workbook writers leave them, a prefixed one, one with a sparkline
# entry to extend and ones whose sparkline entry can not be extended, each after the byte
# that picks the prefix ("0" none, "1" x, "2" main); a dictionary of their names.
#
#   fuzz/seeds/extension_list.py SEED_FOLDER
#
# Writes the seeds into SEED_FOLDER and the dictionary beside it (used by fuzz/run.sh and
# by the replay tests in ctest).

import sys
d = sys.argv[1]
sparkline = '{05C60535-1F16-4fd2-B633-F4F36F0B64E0}'
x14 = 'xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"'
xm = 'xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main"'
seeds = {
    'foreign': '0<ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}" ' + x14 +
               '><x14:conditionalFormattings><x14:conditionalFormatting ' + xm +
               '><xm:sqref>A1</xm:sqref></x14:conditionalFormatting>'
               '</x14:conditionalFormattings></ext>',
    'sparklines': '1<x:ext ' + x14 + ' uri="' + sparkline + '"><x14:sparklineGroups ' + xm +
                  '><x14:sparklineGroup displayEmptyCellsAs="gap"><x14:colorSeries theme="4"/>'
                  '<x14:sparklines><x14:sparkline><xm:f>Sheet1!A1:E1</xm:f><xm:sqref>F1'
                  '</xm:sqref></x14:sparkline></x14:sparklines></x14:sparklineGroup>'
                  '</x14:sparklineGroups></x:ext>'
                  '<x:ext uri="{3A4CF648-6AED-40f4-86FF-DC5316D8AED3}" a="&amp;&#10;"/>',
    'wrong-container': '2<ext uri="' + sparkline + '"><x14:other/></ext><!-- c --><other/> '
                       'text <![CDATA[<ext>]]>',
    'blank': '0<ext uri="' + sparkline + '">  </ext><ext uri="' + sparkline.lower() +
             '"><ext/></ext>',
}
for name, text in seeds.items():
    open(f'{d}/{name}.xml', 'w').write(text)
tokens = ['<ext', '</ext>', 'uri=', f'"{sparkline}"', '"{78C0D931-6437-407d-A8EE-F0AAD7539E65}"',
          '<x14:sparklineGroups>', '</x14:sparklineGroups>', 'sparklineGroups', '<!--', '-->',
          '<![CDATA[', ']]>', '<?pi ?>', '/>', 'xmlns:', '&amp;', '&#10;', ':']
with open(f'{d}/../xml.dict', 'w') as f:
    for token in tokens:
        f.write('"' + token.replace('\\', '\\\\').replace('"', '\\"') + '"\n')
