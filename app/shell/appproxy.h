// The served application object "VELQ.Application".
#pragma once
