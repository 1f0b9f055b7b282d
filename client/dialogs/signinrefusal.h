#pragma once

class DaoUser;

/**
 * Whether a refused sign-in should read as a network problem rather than as
 * wrong credentials: no DAO, the last request of the DAO failed before any
 * HTTP answer (refused, unknown host, time-out, TLS), or its network manager
 * says the network is not accessible. A service message, when there is one,
 * is shown before any of this is asked.
 */
bool reseauInjoignable(const DaoUser *dao);
