// The package's module for import: the same objects as require gives, so that an
// XlsxSparklineError is one class whichever way it was loaded.
import xlsxSparkline from './index.js';

export const { add, listGroups, copyGroups, XlsxSparklineError } = xlsxSparkline;
export default xlsxSparkline;
