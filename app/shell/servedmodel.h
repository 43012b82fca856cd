// The served members of the project, the case group and the case.
#pragma once
