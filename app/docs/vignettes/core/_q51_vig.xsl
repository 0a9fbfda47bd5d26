<?xml version="1.0" encoding="UTF-8"?>
<!-- The style sheet the vignette pages name: the common markup and the vignette layout. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:import href="../../_q51_common.xsl"/>
	<xsl:import href="../_q51_vig_common.xsl"/>
	<xsl:output method="html" encoding="UTF-8"/>
</xsl:stylesheet>
